#pragma once
// ftp_deploy: an installed server resource sent to a saved FTP server.

#include <string>
#include <string_view>

namespace orbel {

// Where a deployment puts its files: `remote_dir` without its final "/"s,
// then "/[orbel]", always starting with "/".
std::string ftp_remote_base(std::string_view remote_dir);

}  // namespace orbel

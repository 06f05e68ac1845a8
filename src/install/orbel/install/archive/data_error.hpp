#pragma once
// Failures met while an archive entry's data is decoded. Their text is what the
// user reads after "Erreur de fichier : ".

#include <system_error>

namespace orbel::archive {

enum class DataError {
  corrupt = 1,    // the compressed stream breaks its format
  truncated,      // the compressed stream ends before its last block
  crc_mismatch,   // decoded bytes fail the entry's CRC-32
  size_mismatch,  // decoded size differs from the size the directory gives
};

const std::error_category& data_error_category();

inline std::error_code make_error_code(DataError e) { return {static_cast<int>(e), data_error_category()}; }

}  // namespace orbel::archive

template <>
struct std::is_error_code_enum<orbel::archive::DataError> : std::true_type {};

// Programs and uninstallers that cannot start, as a French user reads the
// answer: the system's failure in the words of the French table, and a
// missing uninstaller named by its path.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "apps_machine.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::testing::app_id_of;
using orbel::testing::AppsMachine;
using orbel::testing::code_of;
using orbel::testing::message_of;
using orbel::testing::Root;
using orbel::testing::sz;

const std::string kProgram = R"(C:\Apps\Tool\tool.exe)";

TEST(AppStartFailures, TheSystemsFailureInFrench) {
  AppsMachine pc;
  const fs::path program = pc.machine.native(kProgram);
  const fs::path uninstaller = pc.machine.native(R"(C:\Apps\Tool\unins000.exe)");
  pc.exe(R"(C:\Apps\Tool\unins000.exe)");
  fs::permissions(uninstaller, fs::perms::owner_read);
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string uninstall;  // empty: app_launch
    std::string message;
  } cases[] = {
      // Executable, but nothing the system can run.
      {"not a program",
       [&] {
         orbel::testing::write_bytes(program, "MZ not a program");
         fs::permissions(program, fs::perms::owner_all);
       },
       "", "Impossible de lancer Tool : ce fichier n'est pas un programme exécutable (os error 8)"},
      {"not executable", [&] { fs::permissions(program, fs::perms::owner_read); }, "",
       "Impossible de lancer Tool : accès refusé (os error 13)"},
      {"uninstaller not executable", [] {}, R"("C:\Apps\Tool\unins000.exe" /S)",
       "Impossible de lancer la désinstallation : accès refusé (os error 13)"},
      // A bare name that is in no Windows folder.
      {"uninstaller nowhere", [] {}, "MsiExec.exe /X{6F3A2C1B-0D4E-4F5A-9B8C-7D6E5F4A3B2C}",
       "Impossible de lancer la désinstallation : le programme de désinstallation « MsiExec.exe » est introuvable."},
      {"uninstaller gone", [] {}, R"(C:\Apps\Gone\uninst.exe /S)",
       "Impossible de lancer la désinstallation : le programme de désinstallation « C:\\Apps\\Gone\\uninst.exe » est "
       "introuvable."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (fs::exists(program)) fs::permissions(program, fs::perms::owner_all);
    pc.exe(kProgram);
    c.prepare();
    pc.entry(Root::User, "Tool",
             {{"DisplayName", sz("Tool")}, {"DisplayIcon", sz(kProgram)}, {"UninstallString", sz(c.uninstall)}});
    const std::string id = app_id_of(kProgram);
    auto r = c.uninstall.empty() ? pc.call("app_launch", {{"id", id}})
                                 : pc.call("app_action", {{"id", id}, {"what", "uninstall"}});
    EXPECT_EQ(code_of(r), "launch");
    EXPECT_EQ(message_of(r), c.message);
  }
}

}  // namespace

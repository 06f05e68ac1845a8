#pragma once
// The installed Unreal editors: the engines that the Epic launcher lists and
// the UEFN editor that comes with the Fortnite install.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbel::unreal {

struct EngineInstall {
  std::string version;           // the launcher's AppName after "UE_" ("5.3"); compared byte for byte
  std::filesystem::path editor;  // <InstallLocation>/Engine/Binaries/Win64/UnrealEditor.exe or UE4Editor.exe
};

// Every "InstallationList" element of every launcher list file, in order,
// whose AppName begins with "UE_" and whose folder holds "UnrealEditor.exe"
// (else "UE4Editor.exe") as a regular file. Not merged: an engine in two
// lists is there twice. Never fails; unreadable files give nothing.
std::vector<EngineInstall> list_engine_installs();

// The first store game of type "fortnite_island" gives the editor
// FortniteGame/Binaries/Win64/UnrealEditorFortnite-Win64-Shipping.exe below
// its install folder, when that is a regular file; later games are not
// looked at.
std::optional<std::filesystem::path> find_uefn_editor();

}  // namespace orbel::unreal

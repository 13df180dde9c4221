#pragma once
// The server's folder kinds: what a new folder is made to hold. The source side classifies its
// folders in these numbers, and CreateFolderRequest sends them; any other value makes a plain folder.

namespace Tarvik::Rpc::FolderKind {

inline constexpr int Mail = 1;
inline constexpr int Contacts = 3;
inline constexpr int Calendar = 5;
inline constexpr int Tasks = 6;

}  // namespace Tarvik::Rpc::FolderKind

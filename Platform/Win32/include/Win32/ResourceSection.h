// Where a library built for a system other than Windows keeps its resources, shared by the build tool that
// puts them there (Tools/rcembed) and the stand-in that serves them (FindResourceW and friends).
//
// The section holds the resources exactly as a Windows .res file holds them: a sequence of entries, each a
// header (data size, header size, type, name, data version, memory flags, language, version, characteristics)
// followed by the data, both padded to 4 bytes; types and names are 0xFFFF plus a 16-bit number or a
// zero-terminated UTF-16 string. Using the .res layout lets the build compare its table byte for byte with what
// windres makes of the same script. Several tables may follow one another in the section (one per script).
#pragma once

namespace Win32 {

// The ELF section of a library that holds its resource table.
inline constexpr char kResourceSectionName[] = ".osp_rsrc";

}  // namespace Win32

// The manifest cmake/QvResources.cmake writes: one entry a line, fields
// separated by tabs, every field after the first hex-encoded UTF-8:
//   file <type> <name> <path>          the file's bytes
//   text <type> <name> <text>          the text's UTF-8 bytes
//   bitmap <name> <path>               a .bmp file as an RT_BITMAP (packed DIB)
//   icon <name> <path>                 an .ico file as an RT_GROUP_ICON and
//                                      one RT_ICON per image
//   string <id> <text>                 a string-table string
//   version <a.b.c.d> <app|dll>        the version resource
//   versionstring <key> <value>        a string value of the version resource
// A type is RT_<NAME> of a standard type, a number, or a name; a name is a
// number or a text.
#pragma once

#include <string>
#include <vector>

#include "win/detail/resource_container.h"

namespace qvrc {

// The entries of the manifest at `path`; false with a message in `error`.
bool ReadManifest(const std::string& path, std::vector<qv::resource::ResourceEntry>* entries, std::string* error);

}  // namespace qvrc

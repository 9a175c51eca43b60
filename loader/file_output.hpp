// Writing a model file so that no half-written file is ever left under its
// name.
#pragma once

#include <string>
#include <string_view>

namespace tessel::loader {

// Writes `text` as the file `path`. The text goes to a new file in the same
// directory (the one a symbolic link leads to), which gets the permissions
// of the file it replaces and then, once all of it is written, the file's
// name: the path holds either what it held before or the whole text. Ctrl-C
// is looked for between pieces of the write; an interrupt or any failure
// removes the new file. Where the path names something that is no regular
// file (a device, a pipe) or the directory takes no new file, the text is
// written to the path itself, and a regular file written so is removed when
// the write fails. Throws std::runtime_error `open_error` when the file
// cannot be made and `write_error` when it cannot be written.
void WriteWholeFile(const std::string &path, std::string_view text, const std::string &open_error,
                    const std::string &write_error);

}  // namespace tessel::loader

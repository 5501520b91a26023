// Reading a whole file through the program's POSIX wrapper, so that its
// errors are the program's I/O errors.
#include "hints/whole_file.h"

#include "engine/posix_file.h"

namespace tovik {

std::string ReadWholeFile(const std::string& path)
{
    File file = File::OpenForReading(path);
    std::string text(size_t(file.Size()), '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == text.size())
            text.resize(text.size() + 65536);  // the file grew since it was measured
        size_t got = file.ReadAt(text.data() + filled, text.size() - filled, filled);
        if (got == 0)
            break;
        filled += got;
    }
    text.resize(filled);
    file.Close();
    return text;
}

} // namespace tovik

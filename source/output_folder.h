// The output folder: created with the folders on its way as needed, filled
// with files written under temporary names, which Commit() renames; until
// then the folder shows none of them, and a failure leaves it as it was.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik {

class OutputFolder {
public:
    // `dir` as the user gave it: errors name it so.
    explicit OutputFolder(std::string dir) : dir_(std::move(dir)) {}
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Makes the folder and any missing folder on its path (mkdir -p).
    // Throws EInOutError naming the folder.
    void Create();
    // Writes `head` then `body` as `name` (which may start with a subfolder
    // made by CreateSubfolder), under a temporary name.
    void Write(const std::string& name, std::string_view head, std::string_view body = {});
    // Makes a subfolder for later files; removed again if nothing is committed.
    void CreateSubfolder(const std::string& name);
    // Renames every file written to its final name.
    void Commit();

private:
    void MakeFolder(const std::string& path);

    std::string dir_;
    std::vector<std::pair<std::string, std::string>> files_;  // temporary, final
    std::vector<std::string> created_;                         // folders made here, outermost first
};

} // namespace tovik

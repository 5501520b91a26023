// The ROM's .sym file as the explorer keeps its names and marks in it: every
// line it holds stays as it is but the name line it renames; each change is
// written at once, under a temporary name renamed over the file. A file
// that cannot be read or is not a symbol file is never written.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hints/symbol_file.h"

namespace tovik::explorer {

class SymbolStore {
public:
    // "game.sym" for "game.gb".
    static std::string PathBeside(const std::string& romPath);

    explicit SymbolStore(std::string path);

    // Reads the file (a missing one holds nothing). False when it cannot be
    // read or parsed: Problem() says why, and the store writes nothing.
    bool Load();
    bool Writable() const { return writable_; }
    const std::string& Problem() const { return problem_; }
    const std::string& Path() const { return path_; }
    // The names the file gives, as the export reads them.
    const std::vector<Symbol>& Names() const { return names_; }

    // Names the place at ROM offset `offset`: the first name line for that
    // place gets the new name, or a line is added. Written at once.
    void SetName(uint32_t offset, const std::string& name);
    // Says what `length` bytes from `offset` are. A mark replaces the marks
    // this store wrote before that it covers whole. Written at once.
    void AddMark(uint32_t offset, uint32_t length, RangeKind kind);

    // Both throw EInOutError when the write fails: the file and the store
    // stay as they were. Calling them on a store that is not writable throws
    // std::logic_error.

private:
    void Replace(std::vector<std::string> lines, bool appended);
    static std::string Text(const std::vector<std::string>& lines, bool finalNewline);

    std::string path_;
    std::vector<std::string> lines_;  // without their '\n'
    bool finalNewline_ = true;        // the last line ends with '\n'
    bool writable_ = false;
    std::string problem_;
    std::vector<Symbol> names_;
    std::set<std::string> ownMarks_;  // mark lines written in this session
};

} // namespace tovik::explorer

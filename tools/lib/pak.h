#pragma once
// Pack files: a 12-byte header ("PACK", directory offset, directory length), the files' data,
// then the directory of 64-byte entries (56-byte name, position, length).
#include "tools/lib/bytes.h"

#include <string>
#include <vector>

namespace gen {

struct PakFile {
    std::string name;  // '/'-separated, at most 55 characters (longer names are cut)
    Bytes data;
};

constexpr std::size_t kPakHeaderSize = 12;
constexpr std::size_t kPakEntrySize = 64;
constexpr std::size_t kPakNameSize = 56;

// Files keep the order given; the data follows the header and the directory comes last.
Bytes Pak_Build(const std::vector<PakFile>& files);

class PakWriter {
public:
    void add(const std::string& name, Bytes data) { files_.push_back({name, std::move(data)}); }
    std::size_t count() const { return files_.size(); }
    Bytes build() const { return Pak_Build(files_); }
    const std::vector<PakFile>& files() const { return files_; }

private:
    std::vector<PakFile> files_;
};

}  // namespace gen

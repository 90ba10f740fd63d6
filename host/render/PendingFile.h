// An output and how it is written. A regular file, or a name where nothing is yet, appears
// only when it is complete: the data goes to a temporary file beside it, which commit()
// renames over it. Until then the temporary file is removed by the destructor, and by
// SIGINT, SIGTERM and SIGHUP, so no failure leaves a truncated output or a stray temporary
// file. A device or a FIFO is written directly and stays what it is, and so is standard
// output, named "-". A symlink is written through: its target is the output, by the same rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace tovrane_render {

// What an output name stands for once its symlinks are followed.
struct OutputTarget {
    enum class Kind { Absent, Regular, Direct };
    std::filesystem::path path; // the name, or the file its symlinks lead to
    Kind kind = Kind::Absent;
    bool characterDevice = false; // a device that takes any number of writers (/dev/null)
    bool pipe = false;            // a FIFO or a pipe: written once, front to back
};

// Follows the symlinks of `name` and checks that what is there can take an output. Throws
// RenderError for a folder, a socket, a symlink loop, or a folder that does not exist. "-"
// is standard output, written directly; a terminal is refused.
OutputTarget outputTarget(const std::filesystem::path& name);

class PendingFile {
public:
    // Creates the temporary file, or opens a device or FIFO. Throws RenderError when the
    // target cannot take the output.
    explicit PendingFile(std::filesystem::path target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The name the user gave, for messages.
    const std::filesystem::path& target() const { return target_; }

    // The open descriptor. Whoever takes it over (release) closes it.
    int fd() const { return fd_; }
    int release();

    // Writes all bytes; throws RenderError naming the cause on a failed write.
    void write(std::span<const std::uint8_t> bytes);

    // Closes the descriptor if still held and, for a file, renames it over the target.
    void commit();

private:
    std::filesystem::path target_;
    OutputTarget resolved_;
    std::filesystem::path temporary_; // empty when written directly
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
};

// Checks, before any work, that an output can be written where it is named: for a file, by
// creating its temporary file and removing it again. A device or a FIFO is left alone, as
// opening it would start the stream. Throws RenderError as PendingFile does.
void checkWritable(const std::filesystem::path& target);

// Installs the signal handlers that remove pending temporary files, leaving alone a signal
// that is ignored (as under nohup). Ignores SIGPIPE: a closed pipe is a failed write, which
// is reported and cleaned up like any other. Idempotent.
void installCleanupHandlers();

} // namespace tovrane_render

// The benchmark's baseline for file transfer: the plainest copy over TCP, with nothing checked.
//   plain_copy send HOST PORT PATH...   for each file: name length, name, size, the bytes
//   plain_copy receive ADDRESS PORT DIR accepts one connection and writes the files into DIR
// Files under a folder path are sent with their path below it, so DIR gets the same tree.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Copies files over one TCP connection with nothing checked, as a baseline to compare other
// transfers against. The sender walks each path given, sending a folder's regular files with names
// relative to the folder's parent. The receiver reads records until the stream ends. Each record
// is a 4-byte name length, the name, an 8-byte size and the file's bytes, all written raw from
// memory, so both ends must share byte order. Both sides move data through one reused buffer of
// kChunk bytes.
constexpr std::size_t kChunk = 256 * 1024;

// Loops because write may take only part of the buffer; a zero or negative return stops it with
// false.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A return of 0 means the peer closed, so false covers both end of stream and error; Receive
// relies on this to stop between files.
bool ReadAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

sockaddr_in Address(const char* host, const char* port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

// The size comes from fstat and goes out in the header before any byte is read; the loop then
// reads min(left, kChunk) at a time, e.g. a 600 KiB file goes as 256, 256 and 88 KiB.
bool SendFile(int socket, const std::filesystem::path& path, const std::string& name,
              std::vector<char>& buffer) {
    const int file = ::open(path.c_str(), O_RDONLY);
    struct stat status {};
    if (file < 0 || ::fstat(file, &status) != 0) {
        return false;
    }
    const uint32_t nameSize = static_cast<uint32_t>(name.size());
    uint64_t left = static_cast<uint64_t>(status.st_size);
    bool ok = WriteAll(socket, reinterpret_cast<const char*>(&nameSize), sizeof nameSize) &&
              WriteAll(socket, name.data(), name.size()) &&
              WriteAll(socket, reinterpret_cast<const char*>(&left), sizeof left);
    while (ok && left > 0) {
        const ssize_t got = ::read(file, buffer.data(), std::min<uint64_t>(left, kChunk));
        ok = got > 0 && WriteAll(socket, buffer.data(), static_cast<std::size_t>(got));
        // left drops only by what was read, so after a failed read ok is false and the loop ends.
        left -= got > 0 ? static_cast<uint64_t>(got) : 0;
    }
    ::close(file);
    return ok;
}

int Send(const char* host, const char* port, int count, char** paths) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Address(host, port);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    std::vector<char> buffer(kChunk);
    for (int n = 0; n < count; ++n) {
        const std::filesystem::path root(paths[n]);
        if (!std::filesystem::is_directory(root)) {
            // A path that is not a folder is sent under its file name alone.
            if (!SendFile(socket, root, root.filename().string(), buffer)) {
                return 1;
            }
            continue;
        }
        // Each name is the folder's own name joined with the path below it, e.g. root a/b and file
        // a/b/c/d.txt give b/c/d.txt.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() &&
                !SendFile(socket, entry.path(),
                          (root.filename() / entry.path().lexically_relative(root)).string(),
                          buffer)) {
                return 1;
            }
        }
    }
    ::close(socket);
    return 0;
}

int Receive(const char* host, const char* port, const char* folder) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = Address(host, port);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    const int socket = ::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(kChunk);
    uint32_t nameSize = 0;
    // Each record starts with the name length; when the sender closes after its last file, this
    // read fails and Receive returns 0.
    while (ReadAll(socket, reinterpret_cast<char*>(&nameSize), sizeof nameSize)) {
        std::string name(nameSize, '\0');
        uint64_t left = 0;
        if (!ReadAll(socket, name.data(), nameSize) ||
            !ReadAll(socket, reinterpret_cast<char*>(&left), sizeof left)) {
            return 1;
        }
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        // Creates the folders the name implies, so a tree sent from a folder is rebuilt under DIR.
        std::filesystem::create_directories(path.parent_path());
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        while (left > 0) {
            // Reads no more than what is left of this file, so the next record's header stays in
            // the socket.
            const ssize_t got = ::read(socket, buffer.data(), std::min<uint64_t>(left, kChunk));
            if (got <= 0 || !WriteAll(file, buffer.data(), static_cast<std::size_t>(got))) {
                return 1;
            }
            left -= static_cast<uint64_t>(got);
        }
        ::close(file);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "send") == 0) {
        return Send(argv[2], argv[3], argc - 4, argv + 4);
    }
    if (argc == 5 && std::strcmp(argv[1], "receive") == 0) {
        return Receive(argv[2], argv[3], argv[4]);
    }
    std::fprintf(stderr, "usage: plain_copy send HOST PORT PATH... | receive ADDRESS PORT DIR\n");
    return 2;
}

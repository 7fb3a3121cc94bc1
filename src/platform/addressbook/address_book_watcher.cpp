#include "platform/addressbook/address_book_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/run_loop.h"

namespace pv {

struct ABFileWatcher::Reader : std::enable_shared_from_this<Reader> {
    Reader(boost::asio::io_context& io, std::filesystem::path folder, std::function<void()> written)
        : descriptor(io), folder(std::move(folder)), written(std::move(written)) {}

    // A new inotify instance on the folder; false (logged) when there is none.
    bool start() {
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            log::writef(log::Level::Warning, "address book: changes by other programs are not followed (%s)",
                        std::strerror(errno));
            return false;
        }
        // SQLite writes its journal (a file beside the database) on every
        // commit; a program that ends closes the files it wrote.
        if (inotify_add_watch(fd, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO) <
            0) {
            log::writef(log::Level::Warning, "address book: %s is not followed (%s)", folder.c_str(),
                        std::strerror(errno));
            ::close(fd);
            return false;
        }
        boost::system::error_code ec;
        descriptor.assign(fd, ec);
        if (ec) {
            log::writef(log::Level::Warning, "address book: %s is not followed (%s)", folder.c_str(),
                        ec.message().c_str());
            ::close(fd);
            return false;
        }
        readSinceStart = false;
        return true;
    }

    void read() {
        descriptor.async_read_some(boost::asio::buffer(buffer),
                                   [weak = weak_from_this()](const boost::system::error_code& ec, std::size_t) {
                                       auto self = weak.lock();
                                       if (!self || ec == boost::asio::error::operation_aborted) return;
                                       if (ec) {
                                           self->failed(ec);
                                           return;
                                       }
                                       self->readSinceStart = true;
                                       self->burst();
                                       self->read();
                                   });
    }

    // Changes may have come and gone unread: the folder is watched afresh
    // and the callback runs as for a change. A new instance that fails
    // before anything came through is not tried again.
    void failed(const boost::system::error_code& ec) {
        boost::system::error_code ignored;
        descriptor.close(ignored);
        if (restarted && !readSinceStart) {
            log::writef(log::Level::Error, "address book: reading the changes of %s failed again (%s); they are no "
                        "longer followed", folder.c_str(), ec.message().c_str());
            return;
        }
        log::writef(log::Level::Warning, "address book: reading the changes of %s failed (%s); it is watched again",
                    folder.c_str(), ec.message().c_str());
        restarted = true;
        if (!start()) return;
        burst();
        read();
    }

    // The events of one write are many; the callback runs once for those
    // read before the loop's next turn.
    void burst() {
        if (pending) return;
        pending = true;
        RunLoop::main().post([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            self->pending = false;
            if (self->written) self->written();
        });
    }

    boost::asio::posix::stream_descriptor descriptor;
    std::filesystem::path folder;
    std::function<void()> written;
    std::array<char, 4096> buffer{};
    bool pending = false;
    bool restarted = false;       // watched again after a failed read
    bool readSinceStart = false;  // events came through the current instance
};

std::unique_ptr<ABFileWatcher> ABFileWatcher::watch(const std::filesystem::path& folder, std::function<void()> written) {
    auto reader = std::make_shared<Reader>(RunLoop::main().context(), folder, std::move(written));
    if (!reader->start()) return nullptr;
    reader->read();
    return std::unique_ptr<ABFileWatcher>(new ABFileWatcher(std::move(reader)));
}

ABFileWatcher::~ABFileWatcher() {
    boost::system::error_code ignored;
    reader_->descriptor.cancel(ignored);
    reader_->descriptor.close(ignored);
}

}  // namespace pv

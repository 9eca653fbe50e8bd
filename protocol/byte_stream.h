#pragma once
// The byte stream under a WebSocket connection: plain TCP, or TLS over TCP,
// chosen when the connection is made. The WebSocket and HTTP code of the
// server (engine/net/ws_server.cpp) and of the bot (bot/lib/bot_client.cpp)
// is compiled once, over this one type, instead of once for each kind of
// stream; each read and write is handed on to the stream the connection
// has. That halves the heaviest part of the build, the instantiation of
// every WebSocket operation with every handler, and the bytes on the wire
// stay the same. Heavy (Boost.Beast): include it only where Beast is used
// anyway.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_allocator.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/handler_continuation_hook.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/system_error.hpp>

namespace protocol {

// A move-only completion handler of any type, called with Args. It keeps
// what the asynchronous model asks of the handler it holds: the stream
// below completes through the held handler's associated executor (so it
// runs where, and keeps alive what, that handler would), the held handler
// lives in memory from its associated allocator and gives it back before
// it is called, and whether it continues an operation is passed on.
template <class... Args>
class AnyHandler {
    struct Base {
        virtual void call(Args... args) = 0;   // frees the memory, then calls
        virtual void destroy() = 0;            // frees the memory, no call
    protected:
        ~Base() = default;
    };

    template <class H>
    struct Holder final : Base {
        using Alloc = typename std::allocator_traits<
            boost::asio::associated_allocator_t<H>>::template rebind_alloc<Holder>;
        using Traits = std::allocator_traits<Alloc>;

        explicit Holder(H&& h) : handler(std::move(h)) {}
        H handler;

        static Holder* make(H&& h) {
            Alloc a(boost::asio::get_associated_allocator(h));
            Holder* p = Traits::allocate(a, 1);
            try {
                Traits::construct(a, p, std::move(h));
            } catch (...) {
                Traits::deallocate(a, p, 1);
                throw;
            }
            return p;
        }
        void release(Alloc& a) {
            Traits::destroy(a, this);
            Traits::deallocate(a, this, 1);
        }
        void call(Args... args) override {
            Alloc a(boost::asio::get_associated_allocator(handler));
            H h(std::move(handler));
            release(a);
            std::move(h)(std::move(args)...);
        }
        void destroy() override {
            Alloc a(boost::asio::get_associated_allocator(handler));
            release(a);
        }
    };

public:
    using executor_type = boost::asio::any_io_executor;

    // `fallback`: the executor of the stream, where a handler without an
    // executor of its own completes.
    template <class H, class Executor>
    AnyHandler(H&& h, const Executor& fallback)
        : executor_(boost::asio::get_associated_executor(h, fallback)),
          continuation_(is_continuation(h)),
          holder_(Holder<std::decay_t<H>>::make(std::forward<H>(h))) {}
    AnyHandler(AnyHandler&& o) noexcept
        : executor_(std::move(o.executor_)), continuation_(o.continuation_), holder_(std::exchange(o.holder_, nullptr)) {}
    AnyHandler& operator=(AnyHandler&&) = delete;
    AnyHandler(const AnyHandler&) = delete;
    ~AnyHandler() {
        if (holder_) holder_->destroy();
    }

    void operator()(Args... args) { std::exchange(holder_, nullptr)->call(std::move(args)...); }

    executor_type get_executor() const noexcept { return executor_; }

    friend bool asio_handler_is_continuation(AnyHandler* h) { return h->continuation_; }

private:
    template <class H>
    static bool is_continuation(H& h) {
        using boost::asio::asio_handler_is_continuation;
        return asio_handler_is_continuation(std::addressof(h));
    }

    executor_type executor_;
    bool continuation_;
    Base* holder_;
};

// The first buffers of a sequence, at most as many as one system call
// takes (the sockets write and read no more at a time either); empty ones
// are left out.
template <class Buffer>
class BufferList {
public:
    using value_type = Buffer;
    using const_iterator = const Buffer*;

    template <class Sequence>
    explicit BufferList(const Sequence& s) {
        auto it = boost::asio::buffer_sequence_begin(s);
        const auto end = boost::asio::buffer_sequence_end(s);
        for (; it != end && n_ < kMax; ++it) {
            Buffer b(*it);
            if (b.size() != 0) items_[n_++] = b;
        }
    }
    const Buffer* begin() const { return items_.data(); }
    const Buffer* end() const { return items_.data() + n_; }

private:
    static constexpr std::size_t kMax = 64;
    std::array<Buffer, kMax> items_{};
    std::size_t n_ = 0;
};

class ByteStream {
public:
    using Plain = boost::beast::tcp_stream;
    using Secure = boost::beast::ssl_stream<boost::beast::tcp_stream>;
    using executor_type = boost::asio::any_io_executor;
    using IoDone = AnyHandler<boost::beast::error_code, std::size_t>;
    using TeardownDone = AnyHandler<boost::beast::error_code>;

    // `arg`: what the TCP stream is made from (a connected socket, or the
    // io_context of one to connect); with `tls`, TLS is spoken over it.
    template <class Arg>
    ByteStream(Arg&& arg, boost::asio::ssl::context* tls) {
        if (tls) secure_.emplace(std::forward<Arg>(arg), *tls);
        else plain_.emplace(std::forward<Arg>(arg));
    }

    // The TCP stream at the bottom: its socket, its timeouts.
    Plain& tcp() { return plain_ ? *plain_ : secure_->next_layer(); }
    // The TLS stream, or null for plain TCP.
    Secure* tls() { return secure_ ? &*secure_ : nullptr; }

    executor_type get_executor() noexcept { return tcp().get_executor(); }

    template <class MutableBuffers, class Handler>
    void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        start_read(BufferList<boost::asio::mutable_buffer>(buffers),
                   IoDone(std::forward<Handler>(handler), get_executor()));
    }
    template <class ConstBuffers, class Handler>
    void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        start_write(BufferList<boost::asio::const_buffer>(buffers),
                    IoDone(std::forward<Handler>(handler), get_executor()));
    }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::beast::error_code& ec) {
        const BufferList<boost::asio::mutable_buffer> list(buffers);
        return secure_ ? secure_->read_some(list, ec) : plain_->read_some(list, ec);
    }
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        boost::beast::error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers, boost::beast::error_code& ec) {
        const BufferList<boost::asio::const_buffer> list(buffers);
        return secure_ ? secure_->write_some(list, ec) : plain_->write_some(list, ec);
    }
    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers) {
        boost::beast::error_code ec;
        const std::size_t n = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    // The WebSocket closing handshake's end (teardown below).
    void teardown(boost::beast::role_type role, boost::beast::error_code& ec) {
        using boost::beast::websocket::teardown;
        if (secure_) teardown(role, *secure_, ec);
        else teardown(role, *plain_, ec);
    }
    void async_teardown(boost::beast::role_type role, TeardownDone done) {
        using boost::beast::websocket::async_teardown;
        if (secure_) async_teardown(role, *secure_, std::move(done));
        else async_teardown(role, *plain_, std::move(done));
    }

private:
    void start_read(const BufferList<boost::asio::mutable_buffer>& buffers, IoDone done) {
        if (secure_) secure_->async_read_some(buffers, std::move(done));
        else plain_->async_read_some(buffers, std::move(done));
    }
    void start_write(const BufferList<boost::asio::const_buffer>& buffers, IoDone done) {
        if (secure_) secure_->async_write_some(buffers, std::move(done));
        else plain_->async_write_some(buffers, std::move(done));
    }

    std::optional<Plain> plain_;
    std::optional<Secure> secure_;
};

// Found by the WebSocket stream (argument-dependent lookup) to end a
// connection after the closing handshake, and to close it on a timeout.
inline void teardown(boost::beast::role_type role, ByteStream& s, boost::beast::error_code& ec) {
    s.teardown(role, ec);
}
template <class Handler>
void async_teardown(boost::beast::role_type role, ByteStream& s, Handler&& handler) {
    s.async_teardown(role, ByteStream::TeardownDone(std::forward<Handler>(handler), s.get_executor()));
}
inline void beast_close_socket(ByteStream& s) { boost::beast::close_socket(s.tcp()); }

}  // namespace protocol

/*
 * Owns the thread that runs asio's io_context and provides the resolver used with it, either the
 * caller's or one backed by the system's name service. Lookup results arrive as handlers on that
 * thread, where asio errors are reduced to NetError kinds. Construction starts the thread last,
 * and destruction joins it before the io_context goes away.
 */
#include <pthread.h>

#include "NetworkServiceImpl.h"

namespace platform {

namespace {

// Resolves through the system's name service on asio's private resolver thread, so that no loop
// waits for it.
class SystemResolver final : public Resolver {
public:
    explicit SystemResolver(asio::io_context& io) : m_io(io) {}

    void resolve(const std::string& host, Callback done) override {
        auto resolver = std::make_shared<asio::ip::tcp::resolver>(m_io);
        // The handler holds the resolver by shared pointer, because destroying it earlier would
        // cancel the lookup. Since io runs on the network thread, done is called there and should
        // not block.
        resolver->async_resolve(
            host, "",
            [resolver, done = std::move(done)](const asio::error_code& ec,
                                               const asio::ip::tcp::resolver::results_type& results) {
                if (ec) {
                    const bool notFound = ec == asio::error::host_not_found ||
                                          ec == asio::error::host_not_found_try_again ||
                                          ec == asio::error::no_data;
                    done(fail(notFound ? NetError::NameNotFound : NetError::Other));
                    return;
                }
                Addresses addresses;
                for (const auto& entry : results) {
                    const std::string text = entry.endpoint().address().to_string();
                    // The system may list one address several times, once per socket type; the
                    // first occurrence keeps its place in the order.
                    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
                        addresses.push_back(text);
                    }
                }
                if (addresses.empty()) {
                    done(fail(NetError::NameNotFound));
                } else {
                    done(std::move(addresses));
                }
            });
    }

private:
    asio::io_context& m_io;
};

}  // namespace

namespace detail {

NetError netErrorFromAsio(const asio::error_code& error) {
    // asio reports an orderly close by the peer as its own eof code, which is no errno value.
    if (error == asio::error::eof) {
        return NetError::ClosedByPeer;
    }
    if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again) {
        return NetError::NameNotFound;
    }
    // Only system-category values are errno numbers; the same number in another category means
    // something else.
    if (error.category() == asio::system_category()) {
        return netErrorFromErrno(error.value());
    }
    return NetError::Other;
}

}  // namespace detail

NetworkService::Impl::Impl(Options options)
    : work(asio::make_work_guard(io)),
      systemResolver(std::make_unique<SystemResolver>(io)),
      resolver(options.resolver != nullptr ? options.resolver : systemResolver.get()),
      connectFault(std::move(options.connectFault)) {
    // The work guard keeps run from returning while nothing is pending.
    thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "network");
        io.run();
    });
}

NetworkService::Impl::~Impl() {
    work.reset();
    // Dropping the guard alone would let run continue until pending operations finish; stop ends
    // it without waiting for them.
    io.stop();
    thread.join();
}

NetworkService::NetworkService() : NetworkService(Options{}) {}

NetworkService::NetworkService(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

NetworkService::~NetworkService() = default;

Resolver& NetworkService::resolver() {
    return *m_impl->resolver;
}

}  // namespace platform

/*
 * Turns network failures into the few NetError kinds and their texts, and answers name lookups
 * from a table held in memory. The errno mappings serve the socket code: one gives the kind to
 * report, the other tells whether a receive loop may go on. StaticResolver shares its table
 * between add and resolve under one mutex.
 */
#include <cerrno>

#include "NetErrors.h"
#include "platform/Net.h"

namespace platform {

std::string_view describe(NetError error) {
    switch (error) {
        case NetError::Refused:
            return "connection refused";
        case NetError::Unreachable:
            return "network or host unreachable";
        case NetError::TimedOut:
            return "timed out";
        case NetError::NameNotFound:
            return "host name not found";
        case NetError::ClosedByPeer:
            return "closed by peer";
        case NetError::TooLarge:
            return "more data than allowed";
        case NetError::Other:
            // With no default case, a compiler can warn when a new enumerator lacks a text.
            break;
    }
    return "network error";
}

void StaticResolver::add(const std::string& host, Addresses addresses) {
    std::lock_guard lock(m_mutex);
    m_hosts[host] = std::move(addresses);
}

void StaticResolver::resolve(const std::string& host, Callback done) {
    Addresses found;
    {
        // The addresses are copied out and the lock released before the callback runs, so done may
        // itself call add or resolve without deadlock.
        std::lock_guard lock(m_mutex);
        auto it = m_hosts.find(host);
        if (it != m_hosts.end()) {
            found = it->second;
        }
    }
    // A host added with an empty list is answered like an unknown one.
    if (found.empty()) {
        done(fail(NetError::NameNotFound));
    } else {
        done(std::move(found));
    }
}

namespace detail {

NetError netErrorFromErrno(int error) {
    switch (error) {
        case ECONNREFUSED:
            return NetError::Refused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return NetError::Unreachable;
        case ETIMEDOUT:
            return NetError::TimedOut;
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED:
            return NetError::ClosedByPeer;
        default:
            return NetError::Other;
    }
}

bool isTransientDatagramError(int error) {
    switch (error) {
        // On a UDP socket this can report that an earlier datagram was rejected, not that the
        // socket has failed.
        case ECONNREFUSED:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN:
        case ENETDOWN:
        case EMSGSIZE:
        case ENOBUFS:
        case ENOMEM:
        case EINTR:
        case EAGAIN:
            return true;
        default:
            return false;
    }
}

}  // namespace detail
}  // namespace platform

#pragma once
// One signature of an account: its bytes, its session key and the application it belongs to.

#include <cstdint>
#include <string>
#include <vector>

namespace login {

class MemSig {
public:
    const std::vector<std::uint8_t>& sig() const { return m_sig; }
    const std::vector<std::uint8_t>& sigKey() const { return m_sigKey; }
    std::uint32_t dwAppid() const { return m_dwAppid; }
    const std::string& sigName() const { return m_sigName; }
    void setSig(std::vector<std::uint8_t> sig) { m_sig = std::move(sig); }
    void setSigKey(std::vector<std::uint8_t> key) { m_sigKey = std::move(key); }
    void setDwAppid(std::uint32_t appid) { m_dwAppid = appid; }
    void setSigName(std::string name) { m_sigName = std::move(name); }

private:
    std::vector<std::uint8_t> m_sig;
    std::vector<std::uint8_t> m_sigKey;
    std::uint32_t m_dwAppid = 0;
    std::string m_sigName;
};

}  // namespace login

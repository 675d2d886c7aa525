#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace platform::detail {

// Owning wrappers of curl handles: each is valid once made and frees its handle once.
struct CurlEasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;
using CurlText = std::unique_ptr<char, CurlTextFree>;

// A header or resolve list; append() keeps the list valid when curl cannot grow it.
class CurlList {
public:
    bool append(const std::string& line) {
        curl_slist* grown = curl_slist_append(m_list.get(), line.c_str());
        if (grown == nullptr) {
            return false;
        }
        m_list.release();
        m_list.reset(grown);
        return true;
    }
    [[nodiscard]] curl_slist* get() const { return m_list.get(); }

private:
    std::unique_ptr<curl_slist, CurlSlistFree> m_list;
};

}  // namespace platform::detail

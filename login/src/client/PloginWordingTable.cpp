/*
 * Keeps the login client's user-facing texts in three languages and finds them by key. The
 * constructor flattens the static table into one dictionary whose entry names are the key followed
 * by a language suffix, and wording builds the same kind of name to look a text up. The language
 * comes from a callback asked at each lookup, so a changed setting shows at the next call without
 * refilling the dictionary.
 */
#include "login/PloginWordingTable.h"

#include <array>

namespace login {

namespace {

// One row of the table: the lookup key and its text in each language. The declared size of the
// array below has to match its rows, because a surplus element would hold null pointers and the
// constructor makes a std::string from every key.
struct Texts {
    const char* key;
    const char* simplified;
    const char* traditional;
    const char* english;
};

// The traditional Chinese text of an expired QR code follows the simplified one character by
// character, as the other QR-code texts do.
constexpr std::array<Texts, 22> kTexts = {{
    {"kWordingLoginFailed", "登录失败", "登錄失敗", "Unable to login"},
    {"kWordingLoginFailedAndTry", "登录失败请稍后重试", "登錄失敗請稍後重試",
     "Unable to login, please try again."},
    {"kWordingLoginFailedSoTry", "登录失败，请稍后重试", "登錄失敗，請稍後重試",
     "Unable to login, please try again."},
    {"kWordingSmsGetErrAndTry", "短信获取失败，请稍后重试。", "短信獲取失敗，請稍後重試。",
     "SMS error, please try again."},
    {"kWordingSmsLimitedAndTry", "短信频率限制，请稍后重试。", "短信頻率限制，請稍後重試。",
     "Maximum SMS frequency reached, please try again later."},
    {"kWordingSmsErrAndTry", "短信验证码错误，请确认后重新输入。", "短信驗證碼錯誤，請確認後重新輸入。",
     "Wrong SMS verification code, please try again."},
    {"kWordingQrNotConformed", "二维码未认证，请重新获取二维码", "二維碼未認證，請重新獲取二維碼",
     "Invalid QR code, please get a new one"},
    {"kWordingQrTimeExpired", "二维码已过期，请重新获取二维码", "二維碼已過期，請重新獲取二維碼",
     "Expired QR code, please get a new one"},
    {"kWordingSvrBusyAndTry", "服务器繁忙，请稍后重试", "伺服器繁忙，請稍後重試",
     "Server busy, please try again later"},
    {"kWordingReturnPkgErr", "回包错误", "回包錯誤", "Pack error"},
    {"kWordingTipsFromPFLoginSDK", "来自PFLoginSDK的提醒", "來自PFLoginSDK的提醒", "Tips via PFLogin SDK"},
    {"kWordingLongTimeNoSee", "您长时间没有登录，为确保安全，请重新输入密码。",
     "您長時間沒有登錄，為確保安全，請重新輸入密碼。", "Long time no see! Please enter your password again."},
    {"kWordingUsingTestEnv",
     "您正在使用PFLogin的测试环境，请务必于提交AppStore前切换到正式环境!!!（不调用setRemortServer:"
     "andPort即切换到了正式环境）",
     "您正在使用PFLogin的測試環境，請務必於提交AppStore前切換到正式環境!!!（不調用setRemortServer:"
     "andPort即切換到了正式環境）",
     "You are using the PFLogin test environment, please make sure you submit to AppStore before switching "
     "to production environment. (Dot not call setRemortServer:Port in production)."},
    {"kWordingNeedPic",
     "NN安全中心温馨提示：有人频繁尝试登录您的帐号，为了阻止软件自动尝试，请您填写验证码。",
     "N安全中心溫馨提示：有人頻繁嘗試登錄您的帳號，為了阻止軟體自動嘗試，請您填寫驗證碼。",
     "Someone is trying to log in using your credentials. For your safety, please enter the verification "
     "code."},
    {"kWordingTryLater", "请您稍后重试。", "請您稍後重試。", "Please try again later."},
    {"kWordingNeedCurrectAccount", "请输入正确的帐号。", "請輸入正確的帳號。",
     "Please enter a valid account number."},
    {"kWordingRefressh", "请刷新页面重新操作", "請刷新頁面重新操作", "Please refresh this page."},
    {"kWordingOK", "确定", "確定", "OK"},
    {"kWordingNetTimeOutAndTry", "网络超时，请稍后重试", "網路超時，請稍後重試",
     "Network timeout, please try again later"},
    {"kWordingNetErr", "网络错误", "網路錯誤", "Network error"},
    {"kWordingNetNotConnect", "网络无连接", "網路無連接", "No network connection"},
    {"kWordingAccountOrPasswordError", "帐号或密码错误，请重新输入。", "帳號或密碼錯誤，請重新輸入。",
     "Wrong account or password."},
}};

}  // namespace

PloginWordingTable::PloginWordingTable(std::function<std::int32_t()> language)
    : m_language(std::move(language)) {
    // The suffixes appended here must be the ones languageSuffix returns, or the lookup misses.
    // The row kWordingOK, for example, becomes kWordingOKZHCN, kWordingOKZHTW and kWordingOKEN.
    for (const auto& texts : kTexts) {
        m_dict.emplace(std::string(texts.key) + "ZHCN", texts.simplified);
        m_dict.emplace(std::string(texts.key) + "ZHTW", texts.traditional);
        m_dict.emplace(std::string(texts.key) + "EN", texts.english);
    }
}

// Simplified Chinese is the fallback: 1033 gives English, 1028 traditional Chinese, and any other
// number, 0 included, ends in ZHCN.
std::string_view PloginWordingTable::languageSuffix(std::int32_t language) {
    switch (language) {
        case 1033:
            return "EN";
        case 1028:
            return "ZHTW";
        default:
            return "ZHCN";
    }
}

std::string PloginWordingTable::wording(std::string_view key) const {
    // Calling an empty std::function throws, so a table made without a callback uses 0 and thereby
    // the simplified texts.
    const std::int32_t language = m_language ? m_language() : 0;
    std::string entry(key);
    entry += languageSuffix(language);
    const auto it = m_dict.find(entry);
    // An unknown key comes back as its own text, without the suffix, so the caller gets something
    // to show or log rather than an empty string.
    return it == m_dict.end() ? std::string(key) : it->second;
}

}  // namespace login

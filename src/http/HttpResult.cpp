/*
 * Turns method numbers into verbs and a request's outcome into the text shown for it.
 * StatusOrError picks between the two sources: RequestFailureText for a failure, StatusText for a
 * response's header block.
 */
#include "http/HttpResult.h"

#include "http/NativeHttpRequest.h"
#include "text/CodePage.h"

namespace qw {

HttpMethod MethodOfNumber(int number)
{
    // The range is checked before the cast, so 8 or -1 becomes Get.
    return number >= 0 && number <= 7 ? static_cast<HttpMethod>(number) : HttpMethod::Get;
}

const char* MethodVerb(HttpMethod method)
{
    // Indexed by the enum's value, so the order must match HttpMethod.
    static constexpr const char* kVerbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    const int number = static_cast<int>(method);
    return number >= 0 && number <= 7 ? kVerbs[number] : "GET";
}

// Written here in UTF-8, handed out in GBK.
Text RequestFailureText(RequestFailure failure)
{
    switch (failure) {
    case RequestFailure::Platform:
        return Utf8ToAnsi("700 当前系统不支持WinHttp服务!");
    case RequestFailure::Address:
        return Utf8ToAnsi("701 解析URL地址失败!");
    case RequestFailure::Session:
        return Utf8ToAnsi("702 创建WinHttp会话失败!");
    case RequestFailure::Connection:
        return Utf8ToAnsi("703 创建WinHttp连接失败!");
    case RequestFailure::Request:
        return Utf8ToAnsi("704 创建WinHttp请求失败!");
    case RequestFailure::Timeouts:
        return Utf8ToAnsi("705 设置超时时间失败!");
    case RequestFailure::Credentials:
        return Utf8ToAnsi("707 设置代理凭证失败!");
    case RequestFailure::CookieOption:
        return Utf8ToAnsi("708 禁止自动设置Cookies失败!");
    case RequestFailure::Redirects:
        return Utf8ToAnsi("709 重定向设置失败!");
    case RequestFailure::Headers:
        return Utf8ToAnsi("710 设置协议头失败!");
    case RequestFailure::Send:
        return Utf8ToAnsi("711 发送请求失败!");
    case RequestFailure::NoResponse:
        return Utf8ToAnsi("712 服务器未响应!");
    case RequestFailure::Read:
        return Utf8ToAnsi("713 读取数据失败!");
    }
    // Reached only by a value that is no named enumerator, such as 706 cast to the enum.
    return {};
}

Text HttpResult::StatusText() const
{
    // Needs the status line first: StatusTextOf skips nine characters, so "HTTP/1.1 200 OK" gives
    // "200 OK".
    return headers ? StatusTextOf(*headers) : Text();
}

std::optional<Text> HttpResult::StatusOrError() const
{
    // Tested before the headers because a body that broke off sets both; the reader then sees 713,
    // not "200 OK".
    if (failure)
        return RequestFailureText(*failure);
    if (headers)
        return StatusText();
    return std::nullopt;
}

} // namespace qw

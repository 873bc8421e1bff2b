#pragma once
// Owns one ICU converter. Conversions between the program's GBK text, UTF-8 and UTF-16
// all go through ICU, opened by name ("windows-936-2000" matches the Windows 936 table).

#include <string_view>

struct UConverter;

namespace qw {

class IcuConverter
{
public:
    explicit IcuConverter(const char* name);
    ~IcuConverter();
    IcuConverter(const IcuConverter&) = delete;
    IcuConverter& operator=(const IcuConverter&) = delete;

    /// Null when ICU does not know the name.
    UConverter* get() const { return m_converter; }

private:
    UConverter* m_converter = nullptr;
};

} // namespace qw

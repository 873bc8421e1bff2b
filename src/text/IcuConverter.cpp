/*
 * Ties an ICU converter's lifetime to an object, which holds null when opening fails.
 */
#include "text/IcuConverter.h"

#include <unicode/ucnv.h>

namespace qw {

IcuConverter::IcuConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    m_converter = ucnv_open(name, &status);
    if (U_FAILURE(status)) {
        ucnv_close(m_converter);
        m_converter = nullptr;
    }
}

IcuConverter::~IcuConverter()
{
    // ucnv_close does nothing for a null converter.
    ucnv_close(m_converter);
}

} // namespace qw

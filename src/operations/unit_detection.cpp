/*
 * Words the connection line; only a count of exactly 1 reads as rewritable.
 */
#include "operations/unit_detection.h"

#include "operations/operation_texts.h"

std::string ConnectionLineText(int unitCount)
{
    return std::to_string(unitCount) + " 個のユニットが存在します。 " +
           std::string(unitCount == 1 ? kRewritableText : kNotRewritableText);
}

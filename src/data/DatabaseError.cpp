/*
 * Keeps a failure's kind beside its text, which what() also gives.
 */
#include "data/DatabaseError.h"

DatabaseError::DatabaseError(Kind kind, const QString &detail)
    : std::runtime_error(detail.toStdString()), m_kind(kind), m_detail(detail)
{
}

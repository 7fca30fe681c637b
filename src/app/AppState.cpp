/*
 * One function-local AppState serves all callers; reset overwrites it in place.
 */
#include "app/AppState.h"

AppState &AppState::instance()
{
    static AppState state;
    return state;
}

void AppState::reset()
{
    instance() = AppState();
}

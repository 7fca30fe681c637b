#pragma once

#include "app/AppState.h"
#include "app/Windows.h"

// Brings the repository tree up to date after a write, only while the repository window
// is open: what a rebuild would show.
inline void rebuildRepository()
{
    if (!appState().RepositoryOpen)
        return;
    if (RepositoryWindow *repository = Windows::repository())
        repository->registerChanged();
}

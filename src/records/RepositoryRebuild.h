#pragma once

#include "app/AppState.h"
#include "app/Windows.h"

// Rebuilds the repository tree, only while the repository window is open.
inline void rebuildRepository()
{
    if (!appState().RepositoryOpen)
        return;
    if (RepositoryWindow *repository = Windows::repository())
        repository->cmdLoad_Click();
}

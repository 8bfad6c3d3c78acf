#pragma once

#include "controls/gallery.h"

// Windows of the folders above controls/, registered here so that the gallery links them.
void RegisterMainwndGallery(GalleryRegistry& registry);
void RegisterConfigGallery(GalleryRegistry& registry);
void RegisterUnitpanelsGallery(GalleryRegistry& registry);
void RegisterFlasherGallery(GalleryRegistry& registry);
void RegisterFtpGallery(GalleryRegistry& registry);
void RegisterAppGallery(GalleryRegistry& registry);
void RegisterArchiveGallery(GalleryRegistry& registry);
void RegisterPlaybackGallery(GalleryRegistry& registry);

#include "config/error_dlg.h"
#include "gallery_sections.h"

namespace {

GallerySample configErrorDlg() {
    return GallerySample::Own(std::make_unique<talvo::config::CErrorDlg>(
        QStringLiteral("Unit 10.0.0.21 does not answer.\nCheck its address and the network.")));
}

}  // namespace

void RegisterConfigGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("ConfigErrorDlg"), configErrorDlg);
}

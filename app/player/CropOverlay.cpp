// The crop model: the frame being edited over the live video, its moves in steps of 4 source
// pixels, the committed crop, and the overlay picture (a dark veil with a red frame) handed to
// the graph's mixer, which shows only the frame over the picture.
#include "DvdMpcCore.h"

#include "AppMessages.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "Notice.h"

#include <QPainter>
#include <QPen>

#include <cstring>

using namespace kvc::playback;

bool ApplyCropEdit(CropRect& drawn, const CropRect& full, CropEdit edit) {
    CropRect r = drawn;
    switch (edit) {
    case CropEdit::UpTop:
        r.y -= CROP_STEP;
        r.height += CROP_STEP;
        if (r.y < 0) {
            return false;
        }
        break;
    case CropEdit::DownTop:
        if (drawn.height - CROP_STEP <= 0) {
            return false;
        }
        r.y += CROP_STEP;
        r.height -= CROP_STEP;
        break;
    case CropEdit::UpBottom:
        if (drawn.height - CROP_STEP <= 0) {
            return false;
        }
        r.height -= CROP_STEP;
        break;
    case CropEdit::DownBottom:
        r.height += CROP_STEP;
        if (r.y + r.height > full.height) {
            return false;
        }
        break;
    case CropEdit::LeftLeft:
        r.x -= CROP_STEP;
        r.width += CROP_STEP;
        if (r.x < 0) {
            return false;
        }
        break;
    case CropEdit::RightLeft:
        if (drawn.width - CROP_STEP <= 0) {
            return false;
        }
        r.x += CROP_STEP;
        r.width -= CROP_STEP;
        break;
    case CropEdit::LeftRight:
        if (drawn.width - CROP_STEP <= 0) {
            return false;
        }
        r.width -= CROP_STEP;
        break;
    case CropEdit::RightRight:
        r.width += CROP_STEP;
        if (r.x + r.width > full.width) {
            return false;
        }
        break;
    case CropEdit::Reset:
        r = full;
        break;
    }
    drawn = r;
    return true;
}

bool CDvdMpcCore::EditCrop(CropEdit edit) {
    const bool accepted = ApplyCropEdit(m_rcCropDrawn, m_rcCropFull, edit);
    ShowCropOverlay();
    return accepted;
}

bool CDvdMpcCore::BuildCropOverlay() {
    const int32_t w = static_cast<int32_t>(m_ulSourceWidth.load());
    const int32_t h = static_cast<int32_t>(m_ulSourceHeight.load());
    if (w <= 0 || h <= 0) {
        // No title facts yet: there is no picture to frame.
        return false;
    }
    m_overlayWidth = w;
    m_overlayHeight = h;
    m_rcCropFull = CropRect{0, 0, w, h};
    m_rcCropDrawn = m_rcCropFull;
    if (!m_rcCrop.IsEmpty()) {
        m_rcCropDrawn = m_rcCrop;
    }
    m_overlayPixels.assign(static_cast<size_t>(w) * h, 0xFFFFFFFFu);
    m_overlayBitmap = QImage(w, h, QImage::Format_ARGB32);
    DrawCropOverlay();
    return true;
}

void CDvdMpcCore::DrawCropOverlay() {
    if (m_overlayBitmap.isNull()) {
        return;
    }
    m_overlayBitmap.fill(QColor::fromRgba(0xCF000000u));
    {
        QPainter painter(&m_overlayBitmap);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        QPen pen(QColor::fromRgba(0xFFFF0000u));
        pen.setWidthF(6.0);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(m_rcCropDrawn.x, m_rcCropDrawn.y, m_rcCropDrawn.width, m_rcCropDrawn.height));
    }
    const int w = m_overlayBitmap.width();
    const int h = m_overlayBitmap.height();
    m_overlayPixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        std::memcpy(m_overlayPixels.data() + static_cast<size_t>(y) * w, m_overlayBitmap.constScanLine(y),
                    static_cast<size_t>(w) * 4);
    }
}

void CDvdMpcCore::CropOverlayFailed(const char* logText, bool initStep) {
    WriteLog(kvc::LogError, "%s", logText);
    const char* notice = initStep ? "Init Mix window failed, so cannot edit video input size."
                                  : "Create mix bitmap and render failed.";
    kvc::ShowNotice(QString::fromUtf8(notice));
    WriteLog(kvc::LogError, "%s", notice);
}

bool CDvdMpcCore::ShowCropOverlay() {
    if (!m_pMixerBitmap) {
        CropOverlayFailed("Init IVMRMixerBitmap9 failed! So cannot edit input size.\n", true);
        return false;
    }
    if (m_overlayBitmap.isNull() && !BuildCropOverlay()) {
        CropOverlayFailed("Create Off Screen Plain Surface Failed.", true);
        return false;
    }
    WriteLog(kvc::LogInfo, "Init Mix window successful.");
    DrawCropOverlay();
    AlphaBitmap bitmap;
    bitmap.width = m_overlayBitmap.width();
    bitmap.height = m_overlayBitmap.height();
    bitmap.pixels = m_overlayPixels;
    bitmap.destLeft = 0.f;
    bitmap.destTop = 0.f;
    bitmap.destRight = 1.f;
    bitmap.destBottom = 1.f;
    // Half opacity with black keyed out: the veil vanishes and only the red frame shows.
    bitmap.alpha = 0.5f;
    bitmap.useColorKey = true;
    bitmap.colorKey = 0x000000;
    if (!Succeeded(m_pMixerBitmap->SetAlphaBitmap(bitmap))) {
        CropOverlayFailed("Can't display the bitmap", false);
        return false;
    }
    const kvc::AspectPair aspect =
        ComputeTrimmedAspect(m_overlayWidth, m_overlayHeight, m_ulAspectX, m_ulAspectY, m_rcCropDrawn);
    kvc::SendAppMessage(m_pOwner.data(), kvc::msg::CropAspect, aspect);
    WriteLog(kvc::LogInfo, "Create mix bitmap and render successful.");
    return true;
}

void CDvdMpcCore::HideCropOverlay() {
    if (m_overlayBitmap.isNull()) {
        return;
    }
    if (m_pMixerBitmap) {
        DrawCropOverlay();
        AlphaBitmap bitmap;
        bitmap.width = m_overlayBitmap.width();
        bitmap.height = m_overlayBitmap.height();
        bitmap.pixels = m_overlayPixels;
        bitmap.alpha = 0.f;
        bitmap.destLeft = bitmap.destTop = bitmap.destRight = bitmap.destBottom = 0.f;
        m_pMixerBitmap->SetAlphaBitmap(bitmap);
    }
    FreeCropOverlay();
}

void CDvdMpcCore::FreeCropOverlay() {
    m_overlayBitmap = QImage();
    m_overlayPixels.clear();
    m_overlayPixels.shrink_to_fit();
}

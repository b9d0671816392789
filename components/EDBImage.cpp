/*
 * Recognises a picture's format from its bytes, decodes it into a QImage and shows it in a widget
 * bound to a BLOB field through TBlobFieldLink. Bytes go through the ordered content tests of
 * SniffFormatList, then through the two-byte SniffWord test; DecodeGraphic then uses libjpeg, the
 * Targa reader or a Qt image plugin, and keeps the source bytes so Save can return them unchanged.
 * LoadPictureFromBlob fills the TPicture, whose OnChange drives NotePictureChange, where
 * pictureShown_ tells a load from a user edit that marks the field modified. The link's
 * DataChanged, UpdateData and Destroyed callbacks, hooked in setDataLink, tie record changes,
 * record writes and the link's end to the control.
 */
#include "components/EDBImage.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "components/Targa.h"
#include "components/WholeFile.h"

extern "C" {
#include <jpeglib.h>
}

namespace {

// Reads two bytes at at as a little-endian word; bytes running past the end give 0, so tests on
// short input fail instead of reading out of bounds.
quint32 le16(const QByteArray& b, int at) {
  return at + 1 < b.size() ? quint32(quint8(b[at])) | (quint32(quint8(b[at + 1])) << 8) : 0;
}
// Big-endian counterpart of le16, with the same 0 for short input.
quint32 be16(const QByteArray& b, int at) {
  return at + 1 < b.size() ? (quint32(quint8(b[at])) << 8) | quint32(quint8(b[at + 1])) : 0;
}
// The length is passed rather than taken from the string because signatures such as the TIFF ones
// contain a zero byte; the size check runs first so memcmp never reads past the data.
bool startsWith(const QByteArray& b, const char* sig, int len, int at = 0) {
  return b.size() >= at + len && std::memcmp(b.constData() + at, sig, size_t(len)) == 0;
}

// Content tests of the format list, in its order.
bool isTarga(const QByteArray& b) {
  // With no signature to check, the test asks for plausible values in the 18-byte header: a known
  // image type, a known depth, a colour map only with colour-mapped types, and non-zero width and
  // height at offsets 12 and 14.
  if (b.size() < 18) return false;
  const int colorMapType = quint8(b[1]), imageType = quint8(b[2]), depth = quint8(b[16]);
  const bool typeOk = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 ||
                      imageType == 11;
  const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  const bool mapOk = colorMapType == 0 || (colorMapType == 1 && (imageType == 1 || imageType == 9));
  return typeOk && depthOk && mapOk && le16(b, 12) > 0 && le16(b, 14) > 0;
}
bool isTiff(const QByteArray& b) { return startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4); }
bool isEps(const QByteArray& b) { return startsWith(b, "\xC5\xD0\xD3\xC6", 4) || startsWith(b, "%!PS-Adobe", 10); }
bool isPcx(const QByteArray& b) {
  if (b.size() < 128 || quint8(b[0]) != 0x0A) return false;
  const int version = quint8(b[1]), encoding = quint8(b[2]), bits = quint8(b[3]);
  return (version <= 5 && version != 1) && encoding <= 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}
// Requires at least 740 bytes and the big-endian word at offset 26.
bool isRla(const QByteArray& b) { return b.size() >= 740 && be16(b, 24 + 2) == 0xFFFE; }
bool isSgi(const QByteArray& b) { return b.size() >= 512 && be16(b, 0) == 0x01DA; }
bool isPsd(const QByteArray& b) { return b.size() >= 26 && startsWith(b, "8BPS", 4); }
bool isPpm(const QByteArray& b) {
  return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
         (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t' || b[2] == '#');
}
bool isAutodesk(const QByteArray& b) { return b.size() >= 32 && le16(b, 0) == 0x9119; }
// The signature sits at offset 0x800, so data shorter than that plus seven bytes fails.
bool isPcd(const QByteArray& b) { return startsWith(b, "PCD_IPI", 7, 0x800); }
// Dr. Halo pictures have no signature to tell them by; without one the test
// would claim ordinary bitmaps, so it accepts nothing.
bool isCut(const QByteArray&) { return false; }
bool isPsp(const QByteArray& b) { return startsWith(b, "Paint Shop Pro Image File\n\x1a", 27); }
bool isPng(const QByteArray& b) { return startsWith(b, "\x89PNG\r\n\x1a\n", 8); }

// Gives the Qt plugin name for a kind, or null when none is named here; the bytes matter only for
// Ppm, where the digit after 'P' picks pbm (1 or 4), pgm (2 or 5) or ppm.
const char* qtFormat(TGraphicKind kind, const QByteArray& b) {
  switch (kind) {
    case TGraphicKind::Targa: return "tga";
    case TGraphicKind::Tiff: return "tiff";
    case TGraphicKind::Png: return "png";
    case TGraphicKind::Bitmap: return "bmp";
    case TGraphicKind::Icon: return "ico";
    case TGraphicKind::Ppm:
      if (b.size() > 1 && (b[1] == '1' || b[1] == '4')) return "pbm";
      if (b.size() > 1 && (b[1] == '2' || b[1] == '5')) return "pgm";
      return "ppm";
    case TGraphicKind::Pcx: return "pcx";
    case TGraphicKind::Sgi: return "rgb";
    case TGraphicKind::Psd: return "psd";
    case TGraphicKind::Rla: return "rla";
    default: return nullptr;
  }
}

// The answer depends on the image plugins found at run time.
bool qtReads(const char* format) {
  return format && QImageReader::supportedImageFormats().contains(QByteArray(format));
}

// Upper bound on decoded pixels: a damaged header must not allocate gigabytes.
constexpr qint64 kMaxPixels = qint64(1) << 28;

// The jump buffer sits beside the error manager so jpegErrorExit can reach it through cinfo->err;
// mgr must stay the first member for that cast.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Sends control back to the setjmp in jpegDecodeRaw instead of returning into libjpeg.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
// Suppresses libjpeg's message output.
void jpegSilence(j_common_ptr) {}

// Decodes into a malloc'd buffer; nothing with a destructor lives across the
// long jump of libjpeg's error exit.
bool jpegDecodeRaw(const unsigned char* data, unsigned long size, unsigned char** out, int* width, int* height,
                   int* comps, bool* cmyk, bool* inverted) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // Volatile because it changes after setjmp and is freed in the jump branch; otherwise its value
  // there would be indeterminate.
  unsigned char* volatile buffer = nullptr;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.output_message = jpegSilence;
  // Taken a second time when libjpeg reports an error: the decompressor is destroyed and whatever
  // buffer exists is freed (free of null does nothing).
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(buffer);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  // Keeps APP14 markers so the loop below can find the Adobe one.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  *cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  *inverted = false;
  // An APP14 marker starting with "Adobe" marks the CMYK values as stored inverted, which
  // DecodeJpeg then undoes.
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 14 && m->data_length >= 5 && std::memcmp(m->data, "Adobe", 5) == 0)
      *inverted = true;
  // CMYK and YCCK come out as four-component CMYK; every other colour space, greyscale included,
  // as three-component RGB.
  cinfo.out_color_space = *cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const qint64 w = cinfo.output_width, h = cinfo.output_height, c = cinfo.output_components;
  // Checked before allocating: e.g. 20000 by 20000 is 400,000,000 pixels, above the 268,435,456 of
  // kMaxPixels, and is refused; with w*h within the limit and c at most 4 the buffer size fits.
  if (w <= 0 || h <= 0 || w * h > kMaxPixels || (c != 3 && c != 4)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  buffer = static_cast<unsigned char*>(std::malloc(size_t(w * h * c)));
  if (!buffer) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // One scanline per call, straight into its row of the buffer.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = buffer + qint64(cinfo.output_scanline) * w * c;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *out = buffer;
  *width = int(w);
  *height = int(h);
  *comps = int(c);
  // The caller now owns buffer and must free it.
  return true;
}

// The picture kind the first two bytes name; none for the field conversion
// and for bytes the test does not know.
std::optional<TGraphicKind> kindOfWord(TWordResult word) {
  switch (word) {
    case TWordResult::Bitmap: return TGraphicKind::Bitmap;
    case TWordResult::Icon: return TGraphicKind::Icon;
    case TWordResult::Metafile: return TGraphicKind::Metafile;
    case TWordResult::Jpeg: return TGraphicKind::Jpeg;
    case TWordResult::Tiff: return TGraphicKind::Tiff;
    case TWordResult::FieldConversion:
    case TWordResult::None: break;
  }
  return std::nullopt;
}

// TPicRect's right and bottom are exclusive, QRect's corner points inclusive: {0,0,10,5} becomes a
// 10 by 5 QRect from (0,0) to (9,4).
QRect toQRect(const TPicRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

}  // namespace

// ---------------------------------------------------------------------------
// Formats

std::optional<TGraphicKind> SniffFormatList(const QByteArray& b) {
  using K = TGraphicKind;
  // The first test that accepts wins, so the signature-less Targa test, run first, claims any
  // bytes it accepts even if a later test would too.
  if (isTarga(b)) return K::Targa;
  if (isTiff(b)) return K::Tiff;
  if (isEps(b)) return K::Eps;
  if (isPcx(b)) return K::Pcx;
  if (isRla(b)) return K::Rla;
  if (isSgi(b)) return K::Sgi;
  if (isPsd(b)) return K::Psd;
  if (isPpm(b)) return K::Ppm;
  if (isAutodesk(b)) return K::Autodesk;
  if (isPcd(b)) return K::Pcd;
  if (isCut(b)) return K::Cut;
  if (isPsp(b)) return K::Psp;
  if (isPng(b)) return K::Png;
  return std::nullopt;
}

TWordResult SniffWord(const QByteArray& b) {
  // Needs three bytes though it reads two; the first two, read little-endian, pick the result.
  if (b.size() < 3) return TWordResult::None;
  switch (le16(b, 0)) {
    case 0x4D42: return TWordResult::Bitmap;
    case 0x0000: return TWordResult::Icon;
    case 0xCDD7: return TWordResult::Metafile;
    case 0xD8FF: return TWordResult::Jpeg;
    case 0x4D4D: return TWordResult::Tiff;
    case 0x0001: return TWordResult::FieldConversion;
    default: return TWordResult::None;
  }
}

// Every failure throws TGraphicError; raw is freed on each path once decoding succeeded.
QImage DecodeJpeg(const QByteArray& bytes) {
  unsigned char* raw = nullptr;
  int w = 0, h = 0, c = 0;
  bool cmyk = false, inverted = false;
  if (bytes.isEmpty() ||
      !jpegDecodeRaw(reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size(), &raw,
                     &w, &h, &c, &cmyk, &inverted))
    throw TGraphicError("Рисунок JPEG повреждён");
  // A null image here means the allocation failed.
  QImage img(w, h, QImage::Format_RGB32);
  if (img.isNull()) {
    std::free(raw);
    throw TGraphicError("Не хватает памяти для рисунка");
  }
  for (int y = 0; y < h; ++y) {
    const unsigned char* s = raw + qint64(y) * w * c;
    QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x, s += c) {
      if (c == 3) {
        d[x] = qRgb(s[0], s[1], s[2]);
      } else {
        // With inverted data each channel is scaled by k/255, otherwise by the complements: e.g.
        // non-inverted c=0, k=51 gives red 255*204/255 = 204.
        int cc = s[0], m = s[1], yy = s[2], k = s[3];
        if (inverted) {  // Adobe writes CMYK inverted
          d[x] = qRgb(cc * k / 255, m * k / 255, yy * k / 255);
        } else {
          d[x] = qRgb((255 - cc) * (255 - k) / 255, (255 - m) * (255 - k) / 255, (255 - yy) * (255 - k) / 255);
        }
      }
    }
  }
  std::free(raw);
  return img;
}

bool HasReader(TGraphicKind kind) {
  // These two have decoders of their own; for the rest the plugin list decides, and "P6" makes Ppm
  // ask for the ppm plugin.
  if (kind == TGraphicKind::Jpeg || kind == TGraphicKind::Targa) return true;
  return qtReads(qtFormat(kind, QByteArray("P6")));
}

TGraphic DecodeGraphic(TGraphicKind kind, const QByteArray& bytes) {
  TGraphic g;
  g.kind = kind;
  // Kept so Save returns the source bytes unchanged.
  g.data = bytes;
  if (kind == TGraphicKind::Jpeg) {
    g.image = DecodeJpeg(bytes);
    return g;
  }
  if (kind == TGraphicKind::Targa) {
    // Our own reader: the image plugin shows only uncompressed true-colour
    // files that end with the version 2.0 footer.
    try {
      const orv::tga::TTargaImage t =
          orv::tga::Decode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
      QImage img(t.width, t.height, t.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
      if (img.isNull()) throw TGraphicError("Не хватает памяти для рисунка");
      // Copies each row's t.width*4 bytes into the matching scan line of the 32-bit image.
      for (int y = 0; y < t.height; ++y)
        std::memcpy(img.scanLine(y), t.pixels.data() + size_t(y) * size_t(t.width), size_t(t.width) * 4);
      g.image = std::move(img);
    } catch (const orv::tga::TTargaError& e) {
      // Turns the reader's error into the one exception type DecodeGraphic's callers catch.
      throw TGraphicError(e.what());
    }
    return g;
  }
  const char* format = qtFormat(kind, bytes);
  if (!qtReads(format)) throw TGraphicError("Нет средства чтения для этого формата рисунка");
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf, format);
  // The kind is already decided from the content, so the plugin must not pick another format.
  reader.setDecideFormatFromContent(false);
  // size() reads the header only; an invalid size, when the plugin cannot tell, skips the limit
  // check.
  const QSize sz = reader.size();
  if (sz.isValid() && qint64(sz.width()) * sz.height() > kMaxPixels)
    throw TGraphicError("Рисунок слишком велик");
  g.image = reader.read();
  if (g.image.isNull()) throw TGraphicError("Рисунок повреждён");
  return g;
}

QByteArray TGraphic::Save() const {
  // Source bytes win, so a picture read from a file or field is stored back byte for byte; only a
  // picture made in memory is encoded, and only as PNG, JPEG, ICO, TIFF or BMP.
  if (!data.isEmpty()) return data;
  if (image.isNull()) throw TGraphicError("Нет рисунка");
  const char* format = nullptr;
  switch (kind) {
    case TGraphicKind::Png: format = "png"; break;
    case TGraphicKind::Jpeg: format = "jpg"; break;
    case TGraphicKind::Icon: format = "ico"; break;
    case TGraphicKind::Tiff: format = "tiff"; break;
    case TGraphicKind::Bitmap: format = "bmp"; break;
    default: break;
  }
  if (!format || !QImageWriter::supportedImageFormats().contains(QByteArray(format)))
    throw TGraphicError("Рисунок не может быть сохранён в своём формате");
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  if (!image.save(&buf, format)) throw TGraphicError("Рисунок не удалось сохранить");
  return out;
}

// ---------------------------------------------------------------------------
// Geometry

TPicRect FitPictureRect(TPicRect r, QSize p) {
  if (p.width() <= 0 || p.height() <= 0) return r;
  // 64-bit differences keep extreme int coordinates from overflowing.
  const qint64 W = qint64(r.right) - r.left, H = qint64(r.bottom) - r.top;
  if (W <= 0 || H <= 0) return r;  // nothing to fit into
  // The side with the larger picture-to-rectangle ratio fills; e.g. r={0,0,100,50} and a 400 by
  // 100 picture: 4 > 2, so h=25, d=12, giving {0,12,100,37}.
  if (double(p.width()) / double(W) > double(p.height()) / double(H)) {
    const qint64 h = qint64(double(W) * p.height() / p.width());
    const qint64 d = (H - h) / 2;
    return {r.left, int(r.top + d), r.right, int(r.top + d + h)};
  }
  // E.g. r={0,0,100,50} and a 200 by 200 picture: 2 < 4, so w=50, d=25, giving {25,0,75,50}.
  const qint64 w = qint64(double(H) * p.width() / p.height());
  const qint64 d = (W - w) / 2;
  return {int(r.left + d), r.top, int(r.left + d + w), r.bottom};
}

TPicturePlacement PlacePicture(QSize p, QSize client, QSize outer, bool shrinkToFit, bool zoomToFit, bool center) {
  TPicturePlacement pl;
  // Either dimension decides each test, so a picture wider but lower than the control is both
  // larger and smaller.
  const bool larger = p.height() > outer.height() || p.width() > outer.width();
  const bool smaller = p.height() < outer.height() || p.width() < outer.width();
  pl.fitted = (shrinkToFit && larger) || (zoomToFit && smaller);
  if (pl.fitted) {
    pl.rect = FitPictureRect({0, 0, client.width(), client.height()}, p);
    return pl;
  }
  // Unfitted pictures sit at the top left or centred; e.g. 50 by 30 centred in 101 by 101 gives
  // x=25, y=35, and a picture larger than the client gets negative offsets, cut equally on both
  // sides.
  int x = 0, y = 0;
  if (center) {
    x = (client.width() - p.width()) / 2;
    y = (client.height() - p.height()) / 2;
  }
  pl.rect = {x, y, x + p.width(), y + p.height()};
  return pl;
}

// ---------------------------------------------------------------------------
// Picture

void TPicture::Assign(std::optional<TGraphic> g) {
  // Every assignment, nullopt included, fires OnChange; the control's modification tracking
  // depends on it.
  graphic_ = std::move(g);
  if (OnChange) OnChange();
}

void TPicture::LoadFromFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw TGraphicError("Не удалось открыть файл рисунка");
  const QByteArray bytes = f.readAll();
  std::optional<TGraphicKind> kind = SniffFormatList(bytes);
  // FieldConversion maps to no kind, so such bytes count as an unknown format here.
  if (!kind) kind = kindOfWord(SniffWord(bytes));
  if (!kind) throw TGraphicError("Неизвестный формат рисунка");
  Assign(DecodeGraphic(*kind, bytes));
}

bool TPicture::SaveToFile(const QString& path) const {
  // Reports failure by false rather than by exception, both with no graphic and when Save throws.
  if (!graphic_) return false;
  QByteArray bytes;
  try {
    bytes = graphic_->Save();
  } catch (const TGraphicError&) {
    return false;
  }
  return orv::WriteWholeFile(path, bytes);
}

// "01 00 00 01 size" introduces a bitmap stored by the platform's own
// graphic-field format; its conversion fails loudly like the platform's.
static TGraphic convertGraphicField(const QByteArray& bytes) {
  // Needs the eight-byte header with 0x0100 at offset 2; the bitmap follows it.
  // LoadPictureFromBlob does not catch the errors thrown here.
  if (bytes.size() < 8 || le16(bytes, 2) != 0x0100) throw TGraphicError("Поле не содержит рисунка");
  TGraphic g = DecodeGraphic(TGraphicKind::Bitmap, bytes.mid(8));
  g.data.clear();  // stored again as a plain bitmap
  return g;
}

void LoadPictureFromBlob(TPicture& picture, const TBlobFieldLink* field, const TLoadCustomImageEvent& handler) {
  // A missing, non-BLOB or null field and empty content all leave the picture cleared.
  if (!field || !field->HasField() || !field->IsBlob() || field->IsNull()) {
    picture.Clear();
    return;
  }
  const QByteArray bytes = field->Read();  // a failure here reaches the caller
  if (bytes.isEmpty()) {
    picture.Clear();
    return;
  }
  std::optional<TGraphicKind> kind = SniffFormatList(bytes);
  if (!kind) {
    const TWordResult word = SniffWord(bytes);
    // The field conversion ends the search at once, and its failure reaches the caller.
    if (word == TWordResult::FieldConversion) {
      picture.Assign(convertGraphicField(bytes));
      return;
    }
    kind = kindOfWord(word);
  }
  std::optional<TGraphic> graphic;
  if (kind) {
    // A decoder failure is swallowed so the handler still gets its turn; if that fails or returns
    // nothing too, the picture ends up empty.
    try {
      graphic = DecodeGraphic(*kind, bytes);
    } catch (...) {
      graphic.reset();
    }
  }
  if (!graphic && handler) {
    try {
      graphic = handler(bytes);
    } catch (...) {
      graphic.reset();
    }
  }
  picture.Assign(std::move(graphic));
}

// ---------------------------------------------------------------------------
// The control

TEDBImage::TEDBImage(QWidget* parent) : QWidget(parent) {
  // The size matches sizeHint and the 2-pixel margins match borderSingle_'s default of true.
  resize(105, 105);
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the whole widget, so Qt need not erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setContentsMargins(2, 2, 2, 2);
  // Every picture change goes through NotePictureChange, which decides whether the field counts as
  // modified.
  Picture.OnChange = [this] { NotePictureChange(); };
}

// Unhooks the callbacks so the link never calls into a destroyed control.
TEDBImage::~TEDBImage() { setDataLink(nullptr); }

void TEDBImage::setDataLink(TBlobFieldLink* link) {
  // The old link's callbacks are cleared first, so it no longer reaches this control.
  if (link_) {
    link_->DataChanged = nullptr;
    link_->UpdateData = nullptr;
    link_->Destroyed = nullptr;
  }
  link_ = link;
  if (link_) {
    link_->DataChanged = [this] { ResetForRecord(); };
    link_->UpdateData = [this] { StorePictureInField(); };
    // The link's destructor runs this, so the control forgets a link that is gone and repaints,
    // labelled by its object name.
    link_->Destroyed = [this] {
      link_ = nullptr;
      update();
    };
  }
}

void TEDBImage::setAutoDisplay(bool v) {
  if (v == autoDisplay_) return;
  autoDisplay_ = v;
  // Turning it on shows the field's picture at once; turning it off leaves what is shown.
  if (v) showFieldPictureSafely();
}
void TEDBImage::setCenter(bool v) {
  if (v == center_) return;
  center_ = v;
  update();
}
void TEDBImage::setShrinkToFit(bool v) {
  if (v == shrinkToFit_) return;
  shrinkToFit_ = v;
  update();
}
void TEDBImage::setZoomToFit(bool v) {
  if (v == zoomToFit_) return;
  zoomToFit_ = v;
  update();
}
void TEDBImage::setBorderSingle(bool v) {
  if (v == borderSingle_) return;
  borderSingle_ = v;
  // The 2-pixel margin leaves room for the frame paintEvent draws; without it the picture uses the
  // whole widget.
  const int m = v ? 2 : 0;
  setContentsMargins(m, m, m, m);
  update();
}

void TEDBImage::ShowFieldPicture() {
  if (pictureShown_) return;
  // Does nothing once a picture is shown; a linked field that is not a BLOB loads nothing, while
  // no link or no field makes LoadPictureFromBlob clear the picture.
  if (!link_ || !link_->HasField() || link_->IsBlob()) LoadPictureFromBlob(Picture, link_, OnLoadCustomImage);
}

// The control's own entry points run from the event loop, which must not see
// an exception: a field that cannot be read leaves the picture empty.
bool TEDBImage::showFieldPictureSafely() {
  try {
    ShowFieldPicture();
    return true;
  } catch (...) {
    return false;
  }
}

void TEDBImage::ResetForRecord() {
  // Emptying the picture here is no user change: it must not mark the field.
  pictureShown_ = false;
  Picture.Clear();
  // Clear fires NotePictureChange, which sets pictureShown_ to true; resetting it again keeps the
  // new record's picture counted as not yet shown.
  pictureShown_ = false;
  if (autoDisplay_) showFieldPictureSafely();
  update();
}

void TEDBImage::NotePictureChange() {
  // Only a change after the picture was shown is an edit; the first one, the load itself, just
  // marks it shown.
  if (pictureShown_ && link_) link_->Modified();
  pictureShown_ = true;
  update();
}

void TEDBImage::StorePictureInField() {
  if (!link_) return;
  try {
    // No graphic clears the field; otherwise Save's bytes replace its content.
    if (!Picture.HasGraphic()) {
      link_->Clear();
      return;
    }
    link_->Write(Picture.Graphic()->Save());
  } catch (...) {
    // When Save or Write fails the field is cleared, and a failing Clear is swallowed as well.
    try {
      link_->Clear();
    } catch (...) {
    }
  }
}

// The link's Edit runs from key and clipboard handlers: a refusal by the
// data set (a locked record, a read-only table) means no edit, never an
// exception into the event loop.
bool TEDBImage::canEdit() const {
  try {
    // Edit comes last, so the data set enters edit mode only for a linked, writable field.
    return link_ && link_->HasField() && !link_->ReadOnly() && link_->Edit();
  } catch (...) {
    return false;
  }
}

void TEDBImage::CopyPicture() {
  if (!Picture.HasGraphic()) return;
  QImage img = Picture.Graphic()->image;
  // Only the copy in img changes below; the held picture stays an icon.
  if (Picture.Graphic()->kind == TGraphicKind::Icon) {
    // An icon goes to the clipboard drawn on a plain bitmap.
    QImage bmp(img.size(), QImage::Format_RGB32);
    // Transparent parts of the icon end up white.
    bmp.fill(Qt::white);
    QPainter p(&bmp);
    p.drawImage(0, 0, img);
    p.end();
    img = bmp;
  }
  QApplication::clipboard()->setImage(img);
}

void TEDBImage::CutPicture() {
  if (!Picture.HasGraphic() || !canEdit()) return;
  CopyPicture();
  Picture.Clear();
  NotePictureChange();
}

void TEDBImage::PastePicture() {
  if (canEdit()) {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (mime && mime->hasImage()) {
      const QImage img = qvariant_cast<QImage>(mime->imageData());
      if (!img.isNull()) {
        TGraphic g;
        g.kind = TGraphicKind::Bitmap;
        // Stored as a bitmap without source bytes, so Save encodes it as BMP.
        g.image = img.convertToFormat(QImage::Format_RGB32);
        Picture.Assign(std::move(g));
      }
    }
  }
  NotePictureChange();
}

void TEDBImage::ClearPicture() {
  // Clearing fires OnChange, which marks the field modified.
  if (Picture.HasGraphic() && canEdit()) Picture.Clear();
}

void TEDBImage::UndoPicture() {
  if (!link_) return;
  try {
    // Reset runs DataChanged, hence ResetForRecord, which reloads the stored picture.
    link_->Reset();
  } catch (...) {
    // The stored picture could not be read again: what is shown stays.
  }
}

void TEDBImage::keyPressEvent(QKeyEvent* e) {
  QWidget::keyPressEvent(e);
  // Only Shift, Control and Alt count, so keypad or Meta modifiers do not block a shortcut, e.g.
  // keypad Enter.
  const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const int key = e->key();
  // Shift+Insert, Ctrl+Insert and Shift+Delete match Ctrl+V, Ctrl+C and Ctrl+X; Ctrl+Delete
  // clears, Enter shows the field's picture, Escape and Ctrl+Z undo.
  if (key == Qt::Key_Insert && mods == Qt::ShiftModifier) PastePicture();
  else if (key == Qt::Key_Insert && mods == Qt::ControlModifier) CopyPicture();
  else if (key == Qt::Key_Delete && mods == Qt::ShiftModifier) CutPicture();
  else if (key == Qt::Key_Delete && mods == Qt::ControlModifier) ClearPicture();
  else if (key == Qt::Key_C && mods == Qt::ControlModifier) CopyPicture();
  else if (key == Qt::Key_V && mods == Qt::ControlModifier) PastePicture();
  else if (key == Qt::Key_X && mods == Qt::ControlModifier) CutPicture();
  else if (key == Qt::Key_Z && mods == Qt::ControlModifier) UndoPicture();
  else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) showFieldPictureSafely();
  else if (key == Qt::Key_Escape && mods == Qt::NoModifier) UndoPicture();
}

void TEDBImage::mousePressEvent(QMouseEvent* e) {
  // A left click takes focus unless focus is switched off.
  if (e->button() == Qt::LeftButton && focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(e);
}

void TEDBImage::mouseDoubleClickEvent(QMouseEvent* e) {
  showFieldPictureSafely();
  QWidget::mouseDoubleClickEvent(e);
}

void TEDBImage::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
}

void TEDBImage::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  // Leaving the control writes a pending edit; UpdateRecord runs UpdateData, which stores the
  // picture.
  if (link_ && link_->Editing()) {
    try {
      link_->UpdateRecord();
    } catch (...) {
      // The record could not be written: the focus comes back here so the
      // user can put the picture right or undo it.
      setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  update();
}

void TEDBImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor bg = palette().color(QPalette::Base);
  // The whole widget is painted, as WA_OpaquePaintEvent requires.
  p.fillRect(rect(), bg);
  if (borderSingle_) {
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.frameShape = QFrame::StyledPanel;
    opt.state |= QStyle::State_Sunken;
    opt.lineWidth = 2;
    style()->drawPrimitive(QStyle::PE_Frame, &opt, &p, this);
  }
  const QRect client = contentsRect();
  p.setClipRect(client);
  // From here coordinates are relative to the client area inside the margins.
  p.translate(client.topLeft());
  if (pictureShown_) {
    if (Picture.HasGraphic() && !Picture.Graphic()->empty()) {
      const QImage& img = Picture.Graphic()->image;
      // Fitting is judged against size(), the outer size with the border, while placement uses the
      // client size.
      const TPicturePlacement pl = PlacePicture(img.size(), client.size(), size(), shrinkToFit_, zoomToFit_, center_);
      if (pl.fitted) {
        // With QuickDraw off the fitted picture is scaled smoothly.
        p.setRenderHint(QPainter::SmoothPixmapTransform, !QuickDraw);
        p.drawImage(toQRect(pl.rect), img);
      } else {
        p.drawImage(pl.rect.left, pl.rect.top, img);
      }
    }
  } else {
    // Until a picture is shown the control shows the field's label, or its object name, in
    // parentheses, centred.
    const QString label = (link_ && link_->HasField()) ? link_->DisplayLabel() : objectName();
    const QString text = QStringLiteral("(") + label + QStringLiteral(")");
    const QFontMetrics fm(font());
    p.setPen(palette().color(QPalette::Text));
    p.drawText((client.width() - fm.horizontalAdvance(text)) / 2,
               (client.height() - fm.height()) / 2 + fm.ascent(), text);
  }
  if (hasFocus()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(Qt::NoBrush);
    // The focus frame runs one pixel inside the client area's edge.
    p.drawRect(0, 0, client.width() - 1, client.height() - 1);
  }
}

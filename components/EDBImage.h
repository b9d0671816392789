#pragma once
// The picture control over a BLOB field: recognises the picture's format
// from the field's bytes, shows it (fitted or centred when asked), stores it
// back in its own format and offers clipboard commands.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <stdexcept>

// The field side of the control. The data-set layer implements it; the
// control sets the two notifications.
class TBlobFieldLink {
 public:
  virtual ~TBlobFieldLink() {
    if (Destroyed) Destroyed();
  }
  virtual bool HasField() const = 0;            // a field of that name is linked
  virtual bool IsBlob() const = 0;              // and it is a BLOB field
  virtual bool IsNull() const = 0;
  virtual QByteArray Read() const = 0;          // whole content; may throw
  virtual void Write(const QByteArray& bytes) = 0;  // replaces the content
  virtual void Clear() = 0;
  virtual bool ReadOnly() const = 0;
  virtual bool Edit() = 0;                      // puts the data set in edit mode; false when refused
  virtual bool Editing() const = 0;             // the data set is in edit or insert state
  virtual void Modified() = 0;                  // the field is marked modified, written on post
  virtual void Reset() = 0;                     // the stored content is shown again (runs DataChanged)
  virtual void UpdateRecord() = 0;              // writes pending changes (runs UpdateData); may throw
  virtual QString DisplayLabel() const = 0;

  std::function<void()> DataChanged;  // record changed, or the link was reset
  std::function<void()> UpdateData;   // the record is written and the field is marked modified
  std::function<void()> Destroyed;    // the link goes away; the control drops it
};

// Picture kinds, in the order of the content tests.
enum class TGraphicKind {
  Targa, Tiff, Eps, Pcx, Rla, Sgi, Psd, Ppm, Autodesk, Pcd, Cut, Psp, Png,  // format list
  Bitmap, Icon, Metafile, Jpeg,                                          // word test
};

// A decoder failed or does not exist for a recognised format.
class TGraphicError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A picture in memory, able to save itself in its own format.
struct TGraphic {
  TGraphicKind kind = TGraphicKind::Bitmap;
  QImage image;
  QByteArray data;  // the bytes it was read from; empty when made in memory
  bool empty() const { return image.isNull(); }
  QByteArray Save() const;  // own format; throws TGraphicError when it cannot
};

// First format of the format list whose content test accepts the bytes.
std::optional<TGraphicKind> SniffFormatList(const QByteArray& bytes);
// What the first two bytes decide when the format list found nothing.
enum class TWordResult { None, Bitmap, Icon, Metafile, Jpeg, Tiff, FieldConversion };
TWordResult SniffWord(const QByteArray& bytes);
// Decodes bytes as the given kind; throws TGraphicError on failure.
TGraphic DecodeGraphic(TGraphicKind kind, const QByteArray& bytes);
// JPEG through libjpeg; throws TGraphicError.
QImage DecodeJpeg(const QByteArray& bytes);
// Whether a reader exists here for a kind.
bool HasReader(TGraphicKind kind);

struct TPicRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TPicRect&) const = default;
};
// The largest rectangle of the picture's proportions inside r, centred.
TPicRect FitPictureRect(TPicRect r, QSize picture);

struct TPicturePlacement {
  bool fitted = false;
  TPicRect rect;  // where the picture is drawn
};
// Decides fitting against the control's outer size (border included) and
// places the picture in the client area.
TPicturePlacement PlacePicture(QSize picture, QSize client, QSize outer, bool shrinkToFit, bool zoomToFit,
                               bool center);

// Handler of last resort: gets the field's bytes, may return a picture.
using TLoadCustomImageEvent = std::function<std::optional<TGraphic>(const QByteArray& stream)>;

// The picture held by the control, with its change notification.
class TPicture {
 public:
  const std::optional<TGraphic>& Graphic() const { return graphic_; }
  bool HasGraphic() const { return graphic_.has_value(); }
  void Assign(std::optional<TGraphic> g);
  void Clear() { Assign(std::nullopt); }
  // Reads a picture file by its content; throws TGraphicError.
  void LoadFromFile(const QString& path);
  // Writes the graphic in its own format, beside and renamed into place.
  bool SaveToFile(const QString& path) const;
  std::function<void()> OnChange;

 private:
  std::optional<TGraphic> graphic_;
};

// Fills the picture from the field. Read failures and the field conversion's
// failure reach the caller; a reader's or the handler's failure does not.
void LoadPictureFromBlob(TPicture& picture, const TBlobFieldLink* field, const TLoadCustomImageEvent& handler);

class TEDBImage : public QWidget {
  Q_OBJECT
 public:
  explicit TEDBImage(QWidget* parent = nullptr);
  ~TEDBImage() override;

  TPicture Picture;

  // The field link; the control does not own it.
  void setDataLink(TBlobFieldLink* link);
  TBlobFieldLink* DataLink() const { return link_; }

  bool AutoDisplay() const { return autoDisplay_; }
  void setAutoDisplay(bool v);
  bool Center() const { return center_; }
  void setCenter(bool v);
  bool ShrinkToFit() const { return shrinkToFit_; }
  void setShrinkToFit(bool v);
  bool ZoomToFit() const { return zoomToFit_; }
  void setZoomToFit(bool v);
  bool QuickDraw = true;
  bool ReadOnly() const { return link_ ? link_->ReadOnly() : false; }
  bool BorderSingle() const { return borderSingle_; }
  void setBorderSingle(bool v);
  TLoadCustomImageEvent OnLoadCustomImage;

  bool PictureShown() const { return pictureShown_; }

  void ShowFieldPicture();
  void ResetForRecord();
  void NotePictureChange();
  void StorePictureInField();
  void CopyPicture();
  void CutPicture();
  void PastePicture();
  void ClearPicture();  // the clear message: the graphic becomes nothing
  void UndoPicture();   // the undo message: the link is reset

  QSize sizeHint() const override { return QSize(105, 105); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  bool canEdit() const;
  bool showFieldPictureSafely();

  TBlobFieldLink* link_ = nullptr;
  bool autoDisplay_ = true;
  bool center_ = true;
  bool shrinkToFit_ = false;
  bool zoomToFit_ = false;
  bool borderSingle_ = true;
  bool pictureShown_ = false;
};

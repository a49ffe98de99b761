// TQZorbiButtonPRO: a push button that takes a shape of its own.
//
// Shape. The window takes the outline of ButtonKind at the button's size, or, when
// StringButtonRegion holds a region text, the region it decodes to, placed at the button's top
// left. The shape is exact pixels (a pixel centre inside the figure belongs to it) and is the
// widget's mask: outside it nothing is drawn and a mouse press reaches whatever lies beneath.
// Text the region writer never produces, and a region without pixels, leave the kind's outline in
// place: a design-time property must not break the form that holds it, so there is no exception
// and no message box; StringButtonRegion still reads back the text as set.
//
// Kinds. bkRect the full rectangle; bkRound the inscribed ellipse; bkOkRect2 a rectangle with
// chamfered corners (a fifth of the short side) and a tick at its left; bkCancelRect2 the same
// outline with a cross; bkCutCircleRect a rectangle whose corners are cut away by circular arcs
// reaching RadiusRatio * half the short side along each edge, each arc spanning ArcAngle radians
// (pi/2 a quarter circle round the corner, less is flatter down to a straight cut, at most pi);
// bkCross a plus whose arms are RadiusRatio of the width and of the height thick; bkCross1 a
// diagonal cross whose bands are 0.6 * RadiusRatio of the short side thick.
//
// Looks. The face is ButtonColor, or the ButtonMaterial picture tiled (mmTile) or stretched
// (mmStretch) over the button. dk3DSimpleBorder lays a border along the outline: ButtonDepth outer
// pixels (strong) and ButtonDepthInner inner pixels (soft), lit from the top left, the right and
// bottom edges in shadow; while pressed the light swaps and caption and glyph sink by a pixel.
// dk3DFlatBorder is one dark pixel, dkNone the face alone. The caption is drawn in Font, centred,
// rotated counter-clockwise by CaptionAngle tenths of a degree; Caption3dKind ckEmbossed raises it
// (light above left, shadow below right), ckPressed sinks it, ckNone draws it plain.
// CaptionSemiTransp draws the caption at half opacity, Transparent leaves the face out (border and
// caption stay), ShowFocusRGN draws a dotted ring inside the border while focused.
//
// Defaults: ButtonKind bkRect, Button3DKind dk3DSimpleBorder, ButtonDepth 2, ButtonDepthInner 1,
// ButtonMaterialMode mmStretch, ButtonColor clSilver, Caption3dKind ckNone, RadiusRatio 0.5,
// ArcAngle pi/2, UserRGNAUTO True.
//
// Stored and published but not drawn: ButtonAngle, ButtonWidth, ButtonHeight, UserRGNAUTO,
// RotationPointX, RotationPointY, Rotated, CaptionFixed, GradientFixed, GradientBitmapLine,
// ButtonFixed, MouseAction (the outline always follows the control's own size).
//
// Clicks. OnClick fires once per click: a left press and release both inside the shape, or Space
// (on release) or Enter while the button has the focus.
//
// Qt forms. Qt Designer, QUiLoader and uic-generated code know Qt's value types only, so the
// properties whose types are the class library's are not designable and have Qt-typed twins: caption, buttonColor,
// captionFont, captionColor, buttonMaterial and stringButtonRegion. They read and write the same
// fields and are named in the class info QtOnlyProperties (vcl40/Published.h), which keeps them out
// of our own inspector and form files; the other properties (numbers, flags, enumerations) serve Qt
// forms under their own names. A colour
// twin shows a system colour resolved and keeps it while the colour written back is the same; the
// region twin carries the region string one character per byte (U+0000..U+00FF) and refuses text
// that is not a region string. Constructed with a QWidget parent (as Qt forms do), the button has no
// owner and no class-library parent: Qt's parent frees it, and the geometry Qt gives it is its
// bounds at once (so the mask is right before the form is shown), clamped to the form reader's
// limits. StringButtonRegion written from Qt (QUiLoader, Qt Designer: Qt's text converts one byte
// per character) takes what the twin takes, so either name gives the same button.
//
// Refusals. Through Qt's meta-object system and the twins, a value is checked as the form reader
// checks it: what a setter refuses (EInvalidOperation), and what lies outside the reader's ranges
// (CaptionAngle -3600..3600, ButtonWidth/ButtonHeight 0..8192, captionFont up to 1000 points,
// buttonMaterial up to 16 megapixels). The class library's own writers get the exception; Qt's
// (QUiLoader, uic code, Qt Designer, QObject::setProperty) get a qWarning naming the button, the
// property and the value, and the property keeps its value (vcl40/PropertyWrite.h).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <concepts>
#include <optional>
#include <string>

#include "orbibuttonPRO/ButtonKinds.h"
#include "orbibuttonPRO/ButtonLook.h"
#include "vcl40/Canvas.h"
#include "vcl40/Controls.h"
#include "vcl40/QtConvert.h"

class TQZorbiButtonPRO : public TControl {
  Q_OBJECT
  Q_PROPERTY(int CaptionAngle READ CaptionAngle WRITE WriteCaptionAngle)
  Q_PROPERTY(int ButtonColor READ ButtonColor WRITE SetButtonColor DESIGNABLE false)
  Q_PROPERTY(OrbiButton::TButtonKind ButtonKind READ ButtonKind WRITE WriteButtonKind)
  Q_PROPERTY(OrbiButton::TButton3DKind Button3DKind READ Button3DKind WRITE WriteButton3DKind)
  Q_PROPERTY(int ButtonDepth READ ButtonDepth WRITE WriteButtonDepth)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  Q_PROPERTY(int ButtonAngle READ ButtonAngle WRITE SetButtonAngle)
  Q_PROPERTY(int ButtonWidth READ ButtonWidth WRITE WriteButtonWidth)
  Q_PROPERTY(int ButtonHeight READ ButtonHeight WRITE WriteButtonHeight)
  Q_PROPERTY(bool UserRGNAUTO READ UserRGNAUTO WRITE SetUserRGNAUTO)
  Q_PROPERTY(int RotationPointX READ RotationPointX WRITE SetRotationPointX)
  Q_PROPERTY(int RotationPointY READ RotationPointY WRITE SetRotationPointY)
  Q_PROPERTY(bool Rotated READ Rotated WRITE SetRotated)
  Q_PROPERTY(bool CaptionFixed READ CaptionFixed WRITE SetCaptionFixed)
  Q_PROPERTY(bool GradientFixed READ GradientFixed WRITE SetGradientFixed)
  Q_PROPERTY(int GradientBitmapLine READ GradientBitmapLine WRITE SetGradientBitmapLine)
  Q_PROPERTY(OrbiButton::TCaption3dKind Caption3dKind READ Caption3dKind WRITE WriteCaption3dKind)
  Q_PROPERTY(double RadiusRatio READ RadiusRatio WRITE WriteRadiusRatio)
  Q_PROPERTY(double ArcAngle READ ArcAngle WRITE WriteArcAngle)
  Q_PROPERTY(bool ShowFocusRGN READ ShowFocusRGN WRITE SetShowFocusRGN)
  Q_PROPERTY(TPicture* ButtonMaterial READ ButtonMaterial DESIGNABLE false)
  Q_PROPERTY(OrbiButton::TButtonMaterialMode ButtonMaterialMode READ ButtonMaterialMode WRITE WriteButtonMaterialMode)
  Q_PROPERTY(bool ButtonFixed READ ButtonFixed WRITE SetButtonFixed)
  Q_PROPERTY(bool MouseAction READ MouseAction WRITE SetMouseAction)
  Q_PROPERTY(int ButtonDepthInner READ ButtonDepthInner WRITE WriteButtonDepthInner)
  Q_PROPERTY(bool CaptionSemiTransp READ CaptionSemiTransp WRITE SetCaptionSemiTransp)
  Q_PROPERTY(std::string StringButtonRegion READ StringButtonRegion WRITE WriteStringButtonRegion DESIGNABLE false)

  // The Qt-typed twins (see the header comment) and Qt's geometry are for Qt's tools, not published.
  Q_CLASSINFO("QtOnlyProperties",
              "caption buttonColor captionFont captionColor buttonMaterial stringButtonRegion geometry")
  Q_PROPERTY(QString caption READ caption WRITE setCaption)
  Q_PROPERTY(QColor buttonColor READ buttonColor WRITE setButtonColor)
  Q_PROPERTY(QFont captionFont READ captionFont WRITE setCaptionFont)
  Q_PROPERTY(QColor captionColor READ captionColor WRITE setCaptionColor)
  Q_PROPERTY(QPixmap buttonMaterial READ buttonMaterial WRITE setButtonMaterial)
  Q_PROPERTY(QString stringButtonRegion READ stringButtonRegion WRITE setStringButtonRegion)
  // Qt's geometry, taken over as the bounds at once, also while the button is hidden.
  Q_PROPERTY(QRect geometry READ geometry WRITE setGeometry)

 public:
  // Largest ButtonDepth and ButtonDepthInner accepted.
  static constexpr int MaxDepth = 100;

  explicit TQZorbiButtonPRO(TComponent* AOwner);
  // As Qt forms create widgets. Only for a parent that is not a component, so a form (both) stays
  // the owner it always was.
  template <class P>
  requires(std::convertible_to<P*, QWidget*> &&
           !std::convertible_to<P*, TComponent*>) explicit TQZorbiButtonPRO(P* parent)
      : TQZorbiButtonPRO(static_cast<TComponent*>(nullptr)) {
    QWidget::setParent(parent);
  }
  ~TQZorbiButtonPRO() override;

  // Tenths of a degree, counter-clockwise; any value (a turn and more turn round again).
  int CaptionAngle() const noexcept { return FCaptionAngle; }
  void SetCaptionAngle(int value);
  // The face colour. The getter returns what was last written or streamed, nothing more.
  TColor ButtonColor() const noexcept { return FButtonColor; }
  virtual void SetButtonColor(TColor value);
  TButtonKind ButtonKind() const noexcept { return FButtonKind; }
  void SetButtonKind(TButtonKind value);
  TButton3DKind Button3DKind() const noexcept { return FButton3DKind; }
  void SetButton3DKind(TButton3DKind value);
  // 0 to MaxDepth, else EInvalidOperation and nothing changes.
  int ButtonDepth() const noexcept { return FButtonDepth; }
  void SetButtonDepth(int value);
  int ButtonDepthInner() const noexcept { return FButtonDepthInner; }
  void SetButtonDepthInner(int value);
  bool Transparent() const noexcept { return FTransparent; }
  void SetTransparent(bool value);
  TCaption3dKind Caption3dKind() const noexcept { return FCaption3dKind; }
  void SetCaption3dKind(TCaption3dKind value);
  // Finite values only (EInvalidOperation otherwise); drawing clamps them to what the kinds can use.
  double RadiusRatio() const noexcept { return FRadiusRatio; }
  void SetRadiusRatio(double value);
  double ArcAngle() const noexcept { return FArcAngle; }
  void SetArcAngle(double value);
  bool ShowFocusRGN() const noexcept { return FShowFocusRGN; }
  void SetShowFocusRGN(bool value);
  TPicture* ButtonMaterial() noexcept { return &FButtonMaterial; }
  TButtonMaterialMode ButtonMaterialMode() const noexcept { return FButtonMaterialMode; }
  void SetButtonMaterialMode(TButtonMaterialMode value);
  bool CaptionSemiTransp() const noexcept { return FCaptionSemiTransp; }
  void SetCaptionSemiTransp(bool value);

  int ButtonAngle() const noexcept { return FButtonAngle; }
  void SetButtonAngle(int value) { FButtonAngle = value; }
  int ButtonWidth() const noexcept { return FButtonWidth; }
  void SetButtonWidth(int value) { FButtonWidth = value; }
  int ButtonHeight() const noexcept { return FButtonHeight; }
  void SetButtonHeight(int value) { FButtonHeight = value; }
  bool UserRGNAUTO() const noexcept { return FUserRGNAUTO; }
  void SetUserRGNAUTO(bool value) { FUserRGNAUTO = value; }
  int RotationPointX() const noexcept { return FRotationPointX; }
  void SetRotationPointX(int value) { FRotationPointX = value; }
  int RotationPointY() const noexcept { return FRotationPointY; }
  void SetRotationPointY(int value) { FRotationPointY = value; }
  bool Rotated() const noexcept { return FRotated; }
  void SetRotated(bool value) { FRotated = value; }
  bool CaptionFixed() const noexcept { return FCaptionFixed; }
  void SetCaptionFixed(bool value) { FCaptionFixed = value; }
  bool GradientFixed() const noexcept { return FGradientFixed; }
  void SetGradientFixed(bool value) { FGradientFixed = value; }
  int GradientBitmapLine() const noexcept { return FGradientBitmapLine; }
  void SetGradientBitmapLine(int value) { FGradientBitmapLine = value; }
  bool ButtonFixed() const noexcept { return FButtonFixed; }
  void SetButtonFixed(bool value) { FButtonFixed = value; }
  bool MouseAction() const noexcept { return FMouseAction; }
  void SetMouseAction(bool value) { FMouseAction = value; }

  // The region text (8-bit, bytes kept as they are); see the header comment for bad text.
  const std::string& StringButtonRegion() const noexcept { return FStringButtonRegion; }
  void SetStringButtonRegion(const std::string& value);

  QString caption() const;
  void setCaption(const QString& value);
  QColor buttonColor() const;
  void setButtonColor(const QColor& value);
  QFont captionFont() const;
  void setCaptionFont(const QFont& value);
  QColor captionColor() const;
  void setCaptionColor(const QColor& value);
  QPixmap buttonMaterial() const;
  void setButtonMaterial(const QPixmap& value);
  QString stringButtonRegion() const;
  // Empty text clears the region; text that is not a region string changes nothing (false).
  bool setStringButtonRegion(const QString& value);

  // Qt's geometry; a button without a class-library parent takes it over as its bounds at once (Qt
  // would tell a hidden widget only when it is shown), clamped to what the form reader accepts.
  void setGeometry(const QRect& rect);
  void setGeometry(int x, int y, int w, int h) { setGeometry(QRect(x, y, w, h)); }

  // The shape the window has now, in the button's coordinates.
  const TRegion& ButtonRegion() const noexcept { return FShape; }
  // The right and bottom edges of the region StringButtonRegion gives (the size that shows all of
  // it), nullopt while the shape is the kind's outline.
  std::optional<TPoint> RegionExtent() const;
  // True when StringButtonRegion gave the shape (false: the kind's outline).
  bool UsesTextRegion() const noexcept { return FTextRegion.has_value(); }
  bool Pressed() const noexcept { return FPressed; }

  // The button as it looks now (pressed or not), outside the shape transparent.
  QImage Render() const;

  void Loaded() override;
  // Fires OnClick, then emits clicked().
  void Click() override;

 Q_SIGNALS:
  // For Qt's signal/slot connections: clicked() with every OnClick, pressed() and released() with
  // MouseDown and MouseUp (a press inside the shape, any mouse button, and its release).
  void clicked();
  void pressed();
  void released();

 protected:
  void SizeChanged() override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void AdoptQtGeometry();
  // The writers Qt's meta-object calls use: each refuses a value its setter throws for, or outside
  // the form reader's range, without letting the exception out (vcl40/PropertyWrite.h).
  void WriteCaptionAngle(int value);
  void WriteButtonKind(TButtonKind value);
  void WriteButton3DKind(TButton3DKind value);
  void WriteButtonDepth(int value);
  void WriteButtonDepthInner(int value);
  void WriteButtonWidth(int value);
  void WriteButtonHeight(int value);
  void WriteCaption3dKind(TCaption3dKind value);
  void WriteRadiusRatio(double value);
  void WriteArcAngle(double value);
  void WriteButtonMaterialMode(TButtonMaterialMode value);
  void WriteStringButtonRegion(const std::string& value);
  void SetCheckedRegionText(const std::string& value);
  void StoreRegionText(const std::string& value, std::optional<TRegion> shape);
  void SetQtFont(const QFont& value);
  void SetQtMaterial(const QPixmap& value);
  TButtonLook Look() const;
  void UpdateShape();
  void Refresh();
  void SetPressed(bool value);
  void MaterialChanged();

  int FCaptionAngle = 0;
  TColor FButtonColor = clSilver;
  TButtonKind FButtonKind = bkRect;
  TButton3DKind FButton3DKind = dk3DSimpleBorder;
  int FButtonDepth = 2;
  int FButtonDepthInner = 1;
  bool FTransparent = false;
  TCaption3dKind FCaption3dKind = ckNone;
  double FRadiusRatio = 0.5;
  double FArcAngle = 1.5707963267948966;
  bool FShowFocusRGN = false;
  TPicture FButtonMaterial;
  QImage FMaterialImage;
  TButtonMaterialMode FButtonMaterialMode = mmStretch;
  bool FCaptionSemiTransp = false;
  int FButtonAngle = 0;
  int FButtonWidth = 0;
  int FButtonHeight = 0;
  bool FUserRGNAUTO = true;
  int FRotationPointX = 0;
  int FRotationPointY = 0;
  bool FRotated = false;
  bool FCaptionFixed = false;
  bool FGradientFixed = false;
  int FGradientBitmapLine = 0;
  bool FButtonFixed = false;
  bool FMouseAction = false;
  std::string FStringButtonRegion;

  std::optional<TRegion> FTextRegion;
  TRegion FShape;
  bool FPressed = false;
  bool FMouseDown = false;  // a left press inside the shape, not yet released
  bool FKeyDown = false;    // Space pressed while focused, not yet released
  // The last rendering, reused by paints while nothing it depends on changed: a dialog repaint
  // would otherwise render every button afresh.
  QImage FFace;
  TButtonLook FFaceLook;
  TRegion FFaceShape;
};

// Registers TQZorbiButtonPRO with the form reader: the package's unit initialisation (repeating is
// harmless). A program that links the library without loading the package calls it itself.
void RegisterOrbiButtonPRO();
// Withdraws it again when the package is finalised, so the reader never keeps a factory that points
// into unloaded code; the next load registers it anew.
void UnregisterOrbiButtonPRO();

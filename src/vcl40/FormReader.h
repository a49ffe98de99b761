// The form reader and writer: the text form description (object Name: TClass ... end) turned into
// components and back. The grammar (rtl/FormText.h) parses the text into a tree and writes values;
// this layer gives the tree's names and values meaning through Qt's meta-object system.
//
// Reading creates each object by its registered class name, owned by the root and parented to the
// enclosing control, sets published properties by name through Qt's meta-object system (dotted names
// reach sub-objects: Font.Color, Constraints.MinWidth, Icon.Data), binds events (OnClick = Handler)
// to the root's Q_INVOKABLE methods of a matching signature, and assigns each named object to the
// root's field of that name (TForm::BindField). Values: integers, floats, strings in single quotes
// ('' for a quote, #nn and #$hh for a byte, + to continue), identifiers (enumerations, True/False,
// colours clXxx, cursors crXxx, charsets XXX_CHARSET), sets [a, b] and binary data { hex } (a
// picture's Data). While reading, every object is csLoading: no change event fires; Loaded runs for
// each after the whole description has been read. Errors raise EReadError with "line N: ...".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/FormText.h"
#include "rtl/SysUtils.h"
#include "vcl40/Component.h"

// What the reader accepts (see docs/ARCHITECTURE.md): deeper nesting, or values outside these,
// are refused with EReadError naming the line.
namespace FormReadLimits {
inline constexpr int MaxNesting = kMaxFormDepth;  // objects and values ( ) < > inside each other (the grammar's)
inline constexpr int MaxCoordinate = 32767;       // |Left|, |Top|
inline constexpr int MaxControlSize = 8192;       // Width, Height, ClientWidth ... (8192 x 8192: a picture's limit)
inline constexpr int MaxFontSize = 1000;          // |Font.Size| in points, |Font.Height| in pixels
inline constexpr std::int64_t MaxPicturePixels = 16ll * 1024 * 1024;  // all pictures of one form (64 MiB)
// All controls of one form, Width x Height each, the form itself included: every control paints on
// a surface of its size (a canvas, a button's face), 4 bytes a pixel. 128 megapixels (512 MiB of
// surfaces) is a form of the largest size with one control filling it.
inline constexpr std::int64_t MaxPaintedPixels = 2 * std::int64_t(MaxControlSize) * MaxControlSize;
inline constexpr std::int64_t MaxTextSize = kMaxFormTextSize;  // a form file's bytes (the grammar's)
}  // namespace FormReadLimits

using TComponentFactory = std::function<TComponent*(TComponent* owner)>;

// Registers a class for the reader (replacing an earlier registration of the name).
void RegisterClass(const std::string& className, TComponentFactory factory);
template <class T>
void RegisterClass(const std::string& className) {
  RegisterClass(className, [](TComponent* owner) -> TComponent* { return new T(owner); });
}
void UnRegisterClass(const std::string& className);
bool IsClassRegistered(const std::string& className);
// A new instance of a registered class (nullptr when unknown); the owner owns it.
TComponent* CreateComponent(const std::string& className, TComponent* owner);

// Reads a description whose root object describes root itself (the root class must be root's
// class). Objects are created owned by root. On an error everything created is freed again and
// EReadError says where and what. When root's name is taken among its owner's components, it gets
// the first free name Name_1, Name_2...
void ReadComponentRes(std::string_view description, TComponent& root);

// Creates the root object by its class name, owned by owner, and reads the description into it.
TComponent* ReadComponent(std::string_view description, TComponent* owner);

// Writes component's published properties that differ from a new instance of its class, its bound
// events and, for a root, the objects it owns, in the description format. Reading the text back
// gives the same state.
std::string WriteComponent(TComponent& component);

// Registers the class library's own classes (TForm, TPanel, TPaintBox, TScrollBar, TTrackBar, TLabel,
// TGroupBox, TRadioButton, TBevel, TOpenPictureDialog). The reader does so itself before reading.
void RegisterStandardClasses();

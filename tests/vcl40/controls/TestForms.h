// Form classes for the tests: published handlers and fields that the form reader binds by name.
#pragma once

#include <string>
#include <vector>

#include "vcl40/ComCtrls.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/Forms.h"
#include "vcl40/StdCtrls.h"

// Records what its event handlers receive so a test can check it after the event. The properties
// are tied straight to public fields through MEMBER, so a write by property name lands in the
// field a test reads. Handlers log through Note first, and some then keep their arguments in the
// Last fields.
class TTestForm : public TForm {
  Q_OBJECT
  Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
  Q_PROPERTY(TPaintBox* PaintBox1 MEMBER PaintBox1)
  Q_PROPERTY(TScrollBar* ScrollBar1 MEMBER ScrollBar1)
  Q_PROPERTY(double Ratio MEMBER Ratio)
  Q_PROPERTY(std::string Bytes MEMBER Bytes)
  Q_PROPERTY(QByteArray Blob MEMBER Blob)

 public:
  explicit TTestForm(TComponent* owner = nullptr) : TForm(owner) {}

  TPanel* Panel1 = nullptr;
  TPaintBox* PaintBox1 = nullptr;
  TScrollBar* ScrollBar1 = nullptr;
  double Ratio = 0;
  std::string Bytes;
  QByteArray Blob;

  // In call order; a mouse press from a component named PaintBox1 adds "BoxMouseDown:PaintBox1".
  std::vector<std::string> Calls;  // "Handler:SenderName"

  Q_INVOKABLE void FormCreate(TObject* Sender) { Note("FormCreate", Sender); }
  Q_INVOKABLE void SomethingChanged(TObject* Sender) { Note("SomethingChanged", Sender); }
  Q_INVOKABLE void BoxMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
    Note("BoxMouseDown", Sender);
    LastButton = Button;
    LastShift = Shift;
    LastX = X;
    LastY = Y;
  }
  Q_INVOKABLE void FormCloseQuery(TObject* Sender, bool& CanClose) {
    Note("FormCloseQuery", Sender);
    // Overwrites the caller's flag, so a test must set AllowClose before it closes the form.
    CanClose = AllowClose;
  }
  // Deliberately the wrong shape for a mouse event.
  Q_INVOKABLE void TooFewArguments(TObject* Sender, int X) {
    Note("TooFewArguments", Sender);
    LastX = X;
  }

  TMouseButton LastButton = mbLeft;
  TShiftState LastShift;
  // -1 tells "no handler ran" from a real 0 coordinate.
  int LastX = -1, LastY = -1;
  bool AllowClose = true;

 private:
  void Note(const char* handler, TObject* sender) {
    // The cast gives null for a null sender as well as for one that is not a TComponent; both are
    // logged as "?".
    auto* component = dynamic_cast<TComponent*>(sender);
    Calls.push_back(std::string(handler) + ":" + (component ? component->Name() : std::string("?")));
  }
};

// QZ_RGNEdPRO: the property editor of a shaped button's StringButtonRegion, and its registration.
//
// The Object Inspector shows "String Value" and an ellipsis button; Edit runs the region editor
// dialog without making it modal, keeping the application's loop going until the dialog reports,
// and stores the delivered region as region text. The editor never reads the current value.
//
// Entered again on the same editor while its dialog is open (the loop keeps the designer usable),
// Edit brings that dialog to the front and returns at once: an editor has one dialog at a time, so
// the dialog is freed exactly once, by the Edit that opened it. Whoever holds the editor must keep
// it alive until that Edit returns, since the dialog's callbacks point into it.
#pragma once

#include <string>

#include "design/DesignIntf.h"
#include "rtl/Region.h"
#include "vcl40/Forms.h"

class TRgnEditorForm;

class TQZRGNEditorPRO : public TPropertyEditor {
 public:
  TQZRGNEditorPRO();
  ~TQZRGNEditorPRO() override;

  void Edit() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;

  // The dialog's callbacks. GetRGN1 owns Value from the call on; when storing fails the exception
  // goes on to the dialog's Ok (FDone stays false) with the copy and the buffer released.
  void Norgn();
  void GetRGN1(HRGN Value);

  // What the editor holds: a dialog only while Edit runs, a region only inside GetRGN1.
  TRgnEditorForm* Form() const noexcept { return FForm.get(); }
  bool HoldsRegion() const noexcept { return FRgn != nullptr; }
  bool Done() const noexcept { return FDone; }

 private:
  TOwned<TRgnEditorForm> FForm;
  HRGN FRgn;
  bool FDone = false;
};

namespace QZ_RGNEdPRO {
// Makes TQZRGNEditorPRO the editor of the String property StringButtonRegion of TQZorbiButtonPRO
// and its descendants.
void Register();
}  // namespace QZ_RGNEdPRO

#include "orbiRGNeditorPRO/QZ_RGNEdPRO.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/RegionText.h"
#include "rtl/ScopeGuard.h"
#include "vcl40/Application.h"

TQZRGNEditorPRO::TQZRGNEditorPRO() = default;

TQZRGNEditorPRO::~TQZRGNEditorPRO() = default;

TPropertyAttributes TQZRGNEditorPRO::GetAttributes() { return {paDialog}; }

std::string TQZRGNEditorPRO::GetValue() { return "String Value"; }

void TQZRGNEditorPRO::Edit() {
  if (FForm) {
    FForm->Show();
    FForm->raise();
    FForm->activateWindow();
    return;
  }
  FDone = false;
  FForm = TOwned<TRgnEditorForm>(new TRgnEditorForm(Application));
  // Whatever way the loop is left, no calculation may outlive the dialog it reports to, and the
  // dialog goes before Edit returns. Free discards what the dialog's teardown raises.
  const TScopeGuard release([this] {
    TApplication::ProcessMessagesUntil([this] { return FForm->CalcCount() <= 0; });
    FForm.reset();
  });

  FForm->FOnResultRgn = [this](HRGN Value) { GetRGN1(std::move(Value)); };
  FForm->FOnNoResultRgn = [this] { Norgn(); };
  FForm->Show();
  // Polled: the callbacks arrive from inside the passes. Between passes that found nothing the
  // thread sleeps until the next event, instead of spinning the whole IDE at full load.
  TApplication::ProcessMessagesUntil([this] { return FDone; });
}

void TQZRGNEditorPRO::Norgn() { FDone = true; }

void TQZRGNEditorPRO::GetRGN1(HRGN Value) {
  const TScopeGuard release([this] { DeleteObject(FRgn); });

  FRgn = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(FRgn.get(), Value.get(), nullptr, RGN_COPY);
  DeleteObject(Value);
  const std::uint32_t size = GetRegionData(FRgn.get(), 0, nullptr);
  std::string text;
  if (size > 0) {
    std::vector<std::uint8_t> buffer(size);
    GetRegionData(FRgn.get(), size, buffer.data());
    text = EncodeRegionText(buffer);
  }
  DeleteObject(FRgn);
  SetStrValue(text);
  FDone = true;
}

namespace QZ_RGNEdPRO {

void Register() {
  RegisterPropertyEditor(QMetaType::fromType<std::string>(), &TQZorbiButtonPRO::staticMetaObject, "StringButtonRegion",
                         EditorClass<TQZRGNEditorPRO>());
}

}  // namespace QZ_RGNEdPRO

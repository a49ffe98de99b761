// Form descriptions from anywhere (a hand-edited .dfm, a pasted object): reading either refuses with
// an exception of ours and frees everything it made, or builds the objects. What was read is laid
// out and painted (offscreen), so faults at paint time are reached too, and writes out as a
// description that reads back to the same state. Every object is freed before the next input,
// so LeakSanitizer sees any object the reader strands.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <QPixmap>

#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/SysUtils.h"
#include "vcl40/Application.h"
#include "vcl40/ComCtrls.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/ExtDlgs.h"
#include "vcl40/FormReader.h"
#include "vcl40/Forms.h"
#include "vcl40/StdCtrls.h"

// A root with the editor dialog's fields and handlers, so the dialog's own description (with this
// class named as its root) binds fields and events all the way down.
class TFuzzForm : public TForm {
  Q_OBJECT
  Q_PROPERTY(TPanel* PicturePanel1 MEMBER PicturePanel1)
  Q_PROPERTY(TPaintBox* PaintBox1 MEMBER PaintBox1)
  Q_PROPERTY(TScrollBar* ScrollBar1 MEMBER ScrollBar1)
  Q_PROPERTY(TTrackBar* TrackBar1 MEMBER TrackBar1)
  Q_PROPERTY(TLabel* Label1 MEMBER Label1)
  Q_PROPERTY(TRadioButton* RadioButton1 MEMBER RadioButton1)
  Q_PROPERTY(TQZorbiButtonPRO* QZorbiButtonPRO1 MEMBER QZorbiButtonPRO1)
  Q_PROPERTY(TOpenPictureDialog* OpenPictureDialog1 MEMBER OpenPictureDialog1)
  Q_PROPERTY(double Ratio MEMBER Ratio)
  Q_PROPERTY(std::string Bytes MEMBER Bytes)

 public:
  explicit TFuzzForm(TComponent* owner) : TForm(owner) {}

  TPanel* PicturePanel1 = nullptr;
  TPaintBox* PaintBox1 = nullptr;
  TScrollBar* ScrollBar1 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TLabel* Label1 = nullptr;
  TRadioButton* RadioButton1 = nullptr;
  TQZorbiButtonPRO* QZorbiButtonPRO1 = nullptr;
  TOpenPictureDialog* OpenPictureDialog1 = nullptr;
  double Ratio = 0;
  std::string Bytes;

  Q_INVOKABLE void FormCreate(TObject*) {}
  Q_INVOKABLE void FormDestroy(TObject*) {}
  Q_INVOKABLE void FormCloseQuery(TObject*, bool& CanClose) { CanClose = true; }
  Q_INVOKABLE void FormPaint(TObject*) {}
  Q_INVOKABLE void FormResize(TObject*) {}
  Q_INVOKABLE void PaintBox1MouseDown(TObject*, TMouseButton, TShiftState, int, int) {}
  Q_INVOKABLE void PaintBox1MouseMove(TObject*, TShiftState, int, int) {}
  Q_INVOKABLE void TrackBar1Change(TObject*) {}
  Q_INVOKABLE void TrackBar2Change(TObject*) {}
  Q_INVOKABLE void RadioButton1Click(TObject*) {}
  Q_INVOKABLE void QZorbiButtonPRO1Click(TObject*) {}
  Q_INVOKABLE void QZorbiButtonPRO2Click(TObject*) {}
  Q_INVOKABLE void QZorbiButtonPRO3Click(TObject*) {}
  Q_INVOKABLE void QZorbiButtonPRO4Click(TObject*) {}
  Q_INVOKABLE void QZorbiButtonPRO5Click(TObject*) {}
  Q_INVOKABLE void QZorbiButtonPRO6Click(TObject*) {}
};

namespace {

// Qt needs its application object for every widget. Deliberately never freed: libFuzzer leaves
// through exit(), when Qt's own statics may already be gone and the destructor would crash.
TApplicationStartup* Startup = nullptr;
bool Verbose = false;

[[noreturn]] void Mismatch(const std::string& first, const std::string& second) {
  // Both texts in full, then the first line that differs, last so that a log's tail shows it.
  std::size_t at = 0, line = 1;
  while (at < first.size() && at < second.size() && first[at] == second[at]) {
    if (first[at] == '\n') ++line;
    ++at;
  }
  auto lineAt = [at](const std::string& text) {
    const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = begin == std::string::npos || at == 0 ? 0 : begin + 1;
    return text.substr(from, text.find('\n', from) - from);
  };
  std::fprintf(stderr, "--- written\n%s--- read back and written again\n%s", first.c_str(), second.c_str());
  std::fprintf(stderr, "written description does not read back the same: line %zu is\n  %s\nthen\n  %s\n", line,
               lineAt(first).c_str(), lineAt(second).c_str());
  std::abort();
}

}  // namespace

// Fontconfig keeps its caches for the process lifetime once Qt has resolved a font; LeakSanitizer
// finds them unreachable only at exit. Built in, so a saved input reproduces without options.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
  Startup = new TApplicationStartup;
  // A paint that fails (a control too large to paint) reports here instead of in a message box.
  Application->OnException = [](TObject*, const std::exception& e) {
    if (Verbose) std::fprintf(stderr, "reported: %s\n", e.what());
  };
  RegisterStandardClasses();
  RegisterClass<TFuzzForm>("TFuzzForm");
  RegisterOrbiButtonPRO();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TOwned<TComponent> root;
  try {
    root.reset(ReadComponent(text, nullptr));
  } catch (const Exception& e) {
    // FUZZ_VERBOSE=1 says why a seed is refused (a seed that no longer reads is a wasted seed).
    if (Verbose) std::fprintf(stderr, "refused: %s\n", e.what());
    return 0;
  }
  // Laid out and painted as the design host would show it.
  if (auto* control = dynamic_cast<TControl*>(root.get())) {
    control->Show();
    Application->ProcessMessages();
    (void)control->grab();
    control->Hide();
    Application->ProcessMessages();
  }
  // The reader's promise: its own output reads back to what it wrote.
  const std::string written = WriteComponent(*root);
  root.reset();
  TOwned<TComponent> again;
  try {
    again.reset(ReadComponent(written, nullptr));
  } catch (const Exception& e) {
    Mismatch(written, std::string("(refused: ") + e.what() + ")\n");
  }
  const std::string rewritten = WriteComponent(*again);
  if (rewritten != written) Mismatch(written, rewritten);
  return 0;
}

#include "fuzz_form_reader.moc"

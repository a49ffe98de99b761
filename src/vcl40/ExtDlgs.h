// The open-picture dialog: a file chooser with a preview of the picture under the cursor.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "vcl40/Component.h"

class TOpenPictureDialog;
// Replaces the chooser process-wide (tests): returns the chosen path, or nothing for a cancel.
using TOpenPictureDialogHook = std::function<std::optional<std::string>(TOpenPictureDialog&)>;

class TOpenPictureDialog : public QObject, public TComponent {
  Q_OBJECT
  Q_PROPERTY(std::string Filter READ Filter WRITE SetFilter)
  Q_PROPERTY(std::string FileName READ FileName WRITE SetFileName)
  Q_PROPERTY(std::string Title READ Title WRITE SetTitle)
  Q_PROPERTY(std::string InitialDir READ InitialDir WRITE SetInitialDir)
  Q_PROPERTY(int FilterIndex READ FilterIndex WRITE SetFilterIndex)
  // Where the designer shows the component; stored and written back only.
  Q_PROPERTY(int Left READ Left WRITE SetLeft)
  Q_PROPERTY(int Top READ Top WRITE SetTop)

 public:
  explicit TOpenPictureDialog(TComponent* AOwner);
  ~TOpenPictureDialog() override;

  QObject* AsObject() noexcept override { return this; }

  // "description|pattern|description|pattern..."; an odd count of parts throws EInvalidOperation.
  const std::string& Filter() const noexcept { return FFilter; }
  void SetFilter(const std::string& value);
  const std::string& FileName() const noexcept { return FFileName; }
  void SetFileName(const std::string& value) { FFileName = value; }
  const std::string& Title() const noexcept { return FTitle; }
  void SetTitle(const std::string& value) { FTitle = value; }
  const std::string& InitialDir() const noexcept { return FInitialDir; }
  void SetInitialDir(const std::string& value) { FInitialDir = value; }
  int FilterIndex() const noexcept { return FFilterIndex; }
  void SetFilterIndex(int value) { FFilterIndex = value; }
  int Left() const noexcept { return FLeft; }
  void SetLeft(int value) { FLeft = value; }
  int Top() const noexcept { return FTop; }
  void SetTop(int value) { FTop = value; }

  // The filter as Qt's name filters, each pattern list once at the end: "Bitmaps (*.bmp)|*.bmp" and
  // "Bitmaps|*.bmp" both give "Bitmaps (*.bmp)".
  QStringList NameFilters() const;

  // Runs the chooser modally; true and FileName set when a file was chosen, false on cancel
  // (FileName unchanged).
  bool Execute();

  static void SetHook(TOpenPictureDialogHook hook);  // nullptr restores the file dialog

 private:
  std::string FFilter;
  std::string FFileName;
  std::string FTitle;
  std::string FInitialDir;
  int FFilterIndex = 1;
  int FLeft = 0, FTop = 0;
};

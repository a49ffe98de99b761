// The enumerations of the shaped button. They live in a namespace with its own meta-object (as the
// class library's do) so the form reader sets them by identifier and the object inspector lists
// them; `using namespace OrbiButton` keeps them spelt as the units spell them. Each has int as its
// type, so a number a Qt form writes (any int) is a value the setter can look at and refuse.
#pragma once

#include <QObject>

namespace OrbiButton {
Q_NAMESPACE

// The outline the button takes when StringButtonRegion holds no region.
enum TButtonKind : int { bkRect, bkRound, bkOkRect2, bkCancelRect2, bkCutCircleRect, bkCross, bkCross1 };
Q_ENUM_NS(TButtonKind)

// dk3DSimpleBorder: ButtonDepth outer and ButtonDepthInner inner pixels, lit from the top left.
// dk3DFlatBorder: one dark pixel round the outline. dkNone: the face alone.
enum TButton3DKind : int { dkNone, dk3DSimpleBorder, dk3DFlatBorder };
Q_ENUM_NS(TButton3DKind)

// ckNone: plain text; ckEmbossed: raised (light above left, shadow below right); ckPressed: sunk.
enum TCaption3dKind : int { ckNone, ckEmbossed, ckPressed };
Q_ENUM_NS(TCaption3dKind)

enum TButtonMaterialMode : int { mmTile, mmStretch };
Q_ENUM_NS(TButtonMaterialMode)

}  // namespace OrbiButton

using namespace OrbiButton;  // NOLINT: the units use the identifiers unqualified

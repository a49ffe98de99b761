// The region editor dialog (being written).

// replaced by the loader layer

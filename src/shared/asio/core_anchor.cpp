// Anchor of the velkora_core archive; its contents come from the layer object libraries.

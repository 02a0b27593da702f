// Keeps the tools library non-empty before any generator exists.

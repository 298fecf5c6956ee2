"""Local stand-in for the lumanor control plane, used by tests and the demo."""

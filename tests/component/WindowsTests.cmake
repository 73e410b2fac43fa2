# The component tests on Windows: written later

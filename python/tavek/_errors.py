"""Exceptions of the package tavek."""


class LineListError(ValueError):
    """A line list that cannot be read.

    ``str(error)`` is ``"FILE:LINE:COLUMN: message"``; the parts are the attributes
    ``file``, ``line`` and ``column`` (1-based; 0 where the whole file is meant) and
    ``message`` (without the location).
    """

    def __init__(self, text, file="", line=0, column=0, message=""):
        super().__init__(text)
        self.file = file
        self.line = line
        self.column = column
        self.message = message

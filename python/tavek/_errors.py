"""Exceptions of the package tavek."""


class _FileError(ValueError):
    """A file that cannot be read.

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


class LineListError(_FileError):
    """A line list that cannot be read (attributes as for every file error: ``file``,
    ``line``, ``column``, ``message``)."""


class ModelFileError(_FileError):
    """A model atmosphere file that cannot be used: not a model, too few layers, depths out of
    order, a negative temperature or electron density (attributes ``file``, ``line``,
    ``column``, ``message``)."""

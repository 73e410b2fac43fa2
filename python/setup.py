# The metadata is in setup.cfg; this file lets pip build without isolation.
from setuptools import setup

setup()

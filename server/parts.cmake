# Rosters and certificates: plain functions the command calls.

-- Texts of the core routines.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('rial', 'ریال', 'Rials');

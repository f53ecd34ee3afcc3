-- Texts of terminal management: the wait screens while a download installs.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('dar hale be rooz resani', 'در حال به روز رسانی', 'Updating'),
('dar hale rah andazi dakheli system', 'در حال راه اندازی داخلی سیستم', 'Restarting the system');

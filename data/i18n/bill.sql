-- Texts of utility bills: the bill kinds and the fallback company name.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('ghabz', 'قبض', 'Bill'),
('ab', 'آب', 'water'),
('bargh', 'برق', 'electricity'),
('gaz', 'گاز', 'gas'),
('telephone', 'تلفن', 'telephone'),
('telephone hamrah', 'تلفن همراه', 'mobile phone'),
('avarez shahrdari', 'عوارض شهرداری', 'municipality charges'),
('sazman maliat', 'سازمان مالیات', 'tax administration'),
('rahnamaee ranandegi', 'راهنمایی و رانندگی', 'traffic police'),
('sayer', 'سایر', 'other');
